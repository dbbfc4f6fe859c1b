// SPDX-License-Identifier: MIT
// The Processes page's zero-size probe: registers the runtime model's
// "processes" sampling consumer while the page can be seen.
#pragma once

#include <QPointer>
#include <QWidget>

namespace zizarer {

class RuntimeModel;
class WindowVisibility;

// Placed in the page; the rule of what counts as seen is WindowVisibility's.
// Interface thread.
class RuntimeVisibilityProbe : public QWidget {
    Q_OBJECT

public:
    explicit RuntimeVisibilityProbe(QWidget* parent = nullptr);
    ~RuntimeVisibilityProbe() override;

    // Holds `model`; a different model held before loses "processes" first.
    // Then applies the rule.
    void bind(RuntimeModel& model);
    // Removes "processes" and lets the model go.
    void detach();


private:
    void apply(bool seen);

    QPointer<RuntimeModel> m_model;
    WindowVisibility* m_visibility;
};

}  // namespace zizarer
