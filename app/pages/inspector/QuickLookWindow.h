// SPDX-License-Identifier: MIT
// The preview window of a scanned file: an image, the head of a text file,
// or "No preview".
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

namespace zizarer {

class FeatureHost;

// What the preview window shows for one file.
struct PreviewContent {
    enum class Kind { image, text, none };
    Kind kind = Kind::none;
    QImage image;            // scaled to fit `fit` when larger
    QString text;            // plain text, invalid UTF-8 as U+FFFD
    bool truncated = false;  // the text is only the head of the file

    static constexpr int64_t kTextCap = 64 * 1024;
    static constexpr int64_t kImageCap = 64 * 1024 * 1024;

    // Reads `path` (raw bytes of the name, so any name works) without
    // following it into a device or a pipe: a regular file of at most
    // kImageCap bytes that Qt reads as an image, else the first kTextCap
    // bytes when they hold no NUL and read as text, else none. Never throws.
    // Any thread.
    static PreviewContent load(const std::string& path, QSize fit = QSize(668, 440));
};

// A window-modal sheet 700 × 540: the file's name and "done" (also Escape),
// the preview, and the footer "No preview? Open its location in the file
// manager." with "open" (the default application, when that is safe) and
// "reveal in file manager". Deletes itself when closed. Interface thread.
class QuickLookWindow : public QDialog {
    Q_OBJECT

public:
    QuickLookWindow(FeatureHost& model, int64_t id, QWidget* parent = nullptr);
    const PreviewContent& content() const { return m_content; }
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 540;

private:
    PreviewContent m_content;
};

}  // namespace zizarer
