// SPDX-License-Identifier: MIT
// The preview window of a scanned file: an image, the first pages of a PDF,
// the head of a text file, or "No preview" with the reason.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "model/BackgroundJobs.h"
#include "pages/inspector/PreviewContent.h"

class QVBoxLayout;

namespace zizarer {

class FeatureHost;

// A window-modal sheet 700 × 540: the file's name and "done" (also Escape),
// the preview, and the footer "No preview? Open its location in the file
// manager." with "open" (the default application, when that is safe) and
// "reveal in file manager". The file is read and decoded on the model's
// worker pool while the middle shows "Loading preview…"; the result
// replaces it when it arrives, unless the window went first (closing
// cancels the work and drops its result). Deletes itself when closed.
// Interface thread.
class QuickLookWindow : public QDialog {
    Q_OBJECT

public:
    // Reads and decodes one file on a worker; PreviewContent::load unless a
    // test gives its own.
    using Load = std::function<PreviewContent(const std::string& path, const PreviewContent::Fit& fit,
                                              const diskcore::CancellationToken& token)>;

    QuickLookWindow(FeatureHost& model, int64_t id, QWidget* parent = nullptr, Load load = {});
    ~QuickLookWindow() override;

    // True until the preview arrived (and for an id outside the scan, false
    // at once with "No preview").
    bool isLoading() const { return m_loading; }
    // What is shown; none while loading.
    const PreviewContent& content() const { return m_content; }

    static constexpr int kWidth = 700;
    static constexpr int kHeight = 540;

signals:
    // The preview (or its failure) is shown.
    void loaded();

private:
    void present(PreviewContent content);
    QWidget* makePreview(const QString& name);

    QVBoxLayout* m_column = nullptr;
    QWidget* m_preview = nullptr;
    QString m_name;
    PreviewContent m_content;
    bool m_loading = false;
    JobHandle m_job;
};

}  // namespace zizarer
