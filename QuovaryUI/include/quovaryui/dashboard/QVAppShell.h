// SPDX-License-Identifier: MIT
// A two-column window layout: a branded navigation sidebar and a detail.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "quovaryui/dashboard/QVNavigation.h"

class QAbstractButton;
class QScrollArea;
class QSplitter;

namespace quovary {

// The signed-in user shown at the foot of the sidebar.
struct QVShellUser {
    QString name;
    std::optional<QString> detail;
};

// The shell: a splitter with the sidebar on the leading side (210 to 300
// points wide, 240 at first, never collapsed) and the detail on the palette's
// background filling the rest. The sidebar, on the palette's surface, holds
// the brand row (56 high: the mark, or the brand's first character on a
// brand tile, and the brand name), the sections' rows in a list that scrolls
// without scroll bars, and, when a user is given, the user row.
//
// The shell keeps no state: a row is highlighted when `selection` holds its
// id, and choosing a row (click, Space or Return) assigns its id to
// `selection`, also when it is already selected; a row never clears it. The
// highlight eases in with the kit's state spring. Up and Down move the focus
// between rows, Home and End to the first and last. Texts are plain; long
// labels, names and details are cut to one line, the brand name is not.
//
// Owns `detail`; `selection` belongs to the caller and may go first (the
// shell then shows nothing selected and assigns nothing). GUI thread.
class QVAppShell : public QWidget {
    Q_OBJECT

public:
    QVAppShell(const QString& brand, std::optional<QImage> mark, QList<QVNavSection> sections,
               QVSelection* selection, std::optional<QVShellUser> user, QWidget* detail,
               QWidget* parent = nullptr);

    // Up to two initials: the first grapheme of each piece of `name` split at
    // U+0020 (other white space does not split), empty pieces dropped, no
    // case change. "north wind" → "nw"; only spaces → "". Pure; any thread.
    static QString initials(const QString& name);

    // A section heading as shown: lower case when `uiLowercase` is on, else
    // upper case (current locale). Pure.
    static QString headingText(const QString& title, bool uiLowercase);

    // The first grapheme of `text`, "" for an empty text. Pure; any thread.
    static QString firstGrapheme(const QString& text);

    QSplitter* splitter() const { return m_splitter; }
    QWidget* sidebar() const { return m_sidebar; }
    QWidget* detail() const { return m_detail; }
    // The item rows in display order; each is checked when selected.
    const QList<QAbstractButton*>& rows() const { return m_rows; }
    // The scrolling list of sections (its scroll bars are never shown).
    QScrollArea* sectionList() const { return m_list; }
    // The user row, null without a user.
    QWidget* userRow() const { return m_userRow; }

    static constexpr int kSidebarMinimum = 210;
    static constexpr int kSidebarIdeal = 240;
    static constexpr int kSidebarMaximum = 300;
    static constexpr int kBrandRowHeight = 56;
    static constexpr int kRowHeight = 32;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSelection(bool animated);
    void moveFocus(QAbstractButton* from, int key);

    QPointer<QVSelection> m_selection;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    QWidget* m_userRow = nullptr;
    QScrollArea* m_list = nullptr;
    QList<QAbstractButton*> m_rows;
    bool m_sized = false;
};

}  // namespace quovary
