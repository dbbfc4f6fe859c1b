// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/explore/FolderListModel.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <cmath>

#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

// Seconds since 1970 of the platform's distant past.
constexpr double kDistantPastUnix = -62135769600.0;

}  // namespace

// The base class gets a function instead of a list: each call asks the model for its current
// visible list, so nothing here keeps an older one. The function and m_model both refer to the
// model, which must therefore outlive this object.
FolderListModel::FolderListModel(ExplorerModel& model, QObject* parent)
    : LazyNodeRows([&model]() -> const std::vector<diskcore::DiskNode>& { return model.visible(); }, parent),
      m_model(model) {
    connect(&m_model, &ExplorerModel::visibleChanged, this, &FolderListModel::relist);
    connect(&m_model, &ExplorerModel::allocatedChanged, this, [this] {
        // Switching between disk and logical sizes changes only the size text, so the listed rows
        // stay and just SizeRole is announced. With no rows, the last index would be row -1, hence
        // the check.
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1), {SizeRole});
        }
    });
}

QString FolderListModel::detailText(const diskcore::DiskNode& node) {
    // Only a count of exactly 1 takes the singular: 0 gives "0 items" and 1 gives "1 item".
    if (node.isDirectory) {
        return QString::number(node.childCount) + (node.childCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    }
    const double unix = node.modified.unixSeconds();
    // This has to come before the cast below, because converting NaN or an infinity to an integer
    // is undefined. NaN also compares false with every number, so the second test alone would let
    // it through.
    if (!std::isfinite(unix) || unix <= kDistantPastUnix) {
        return QStringLiteral("Unknown");
    }
    // The date is read in the local time zone, so a time of 0 seconds is Jan 1, 1970 in UTC but
    // Dec 31, 1969 to the west of it.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unix * 1000.0));
    return QLocale().toString(when.date(), QStringLiteral("MMM d, yyyy"));
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    const diskcore::DiskNode* row = node(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return qs(StorageLabels::component(row->name));
    case Qt::AccessibleTextRole:
        return qs(StorageLabels::component(row->name)) + QStringLiteral(", ") +
               qs(m_model.itemSizeDescription(*row));
    case NodeIdRole:
        return QVariant::fromValue<qlonglong>(row->id);
    case DetailRole:
        return detailText(*row);
    case SizeRole:
        return qs(m_model.itemSizeDescription(*row));
    case IsDirectoryRole:
        return row->isDirectory;
    case RawNameRole:
        // The explicit length copies the name byte for byte, with no text decoding, and the copy
        // does not depend on the node afterwards.
        return QByteArray(row->name.data(), static_cast<qsizetype>(row->name.size()));
    default:
        return {};
    }
}

// The height ignores the index and the fonts, which is what lets the panel's list declare uniform
// item sizes.
QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Space is given out from both ends: icon on the left, then chevron and size from the right, and
// the two text lines share what remains. The painter is used for other rows too, so its state is
// saved and restored.
void FolderRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(r, selected ? quovary::qvOpacity(Tints::mint(), 0.1) : AppColors::canvas());
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(quovary::qvOpacity(Tints::mint(), 0.5), 1));
        // Insetting by half a pixel centres the one-pixel pen inside the row's edge pixels, so the
        // outline is sharp and not cut off.
        painter->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const bool directory = index.data(FolderListModel::IsDirectoryRole).toBool();
    const QString name = index.data(FolderListModel::NameRole).toString();
    const QByteArray rawName = index.data(FolderListModel::RawNameRole).toByteArray();
    const int iconSize = 20;
    // The icon is centred in a slot 26 wide that starts 10 from the left, so it begins at 10 + (26
    // - 20) / 2 = 13. The colour is looked up by the raw name, not the display label; rawName must
    // stay alive while the view into it is used.
    quovary::QVIcons::paint(painter, QRectF(r.left() + 10 + (26 - iconSize) / 2.0, r.center().y() - iconSize / 2.0,
                                            iconSize, iconSize),
                            directory ? QStringLiteral("folder.fill") : QStringLiteral("doc.fill"),
                            Tints::forName(std::string_view(rawName.constData(), static_cast<size_t>(rawName.size()))));
    const int textLeft = r.left() + 10 + 26 + 14;
    // QRect::right() is left + width - 1. In a row 400 wide starting at 0, this gives 399 - 12 =
    // 387, and a folder's chevron moves it on to 365.
    int right = r.right() - 12;
    if (directory) {
        quovary::QVIcons::paint(painter, QRectF(right - 10, r.center().y() - 5, 10, 10),
                                QStringLiteral("chevron.right"), quovary::qvOpacity(Tints::secondaryText(), 0.7));
        right -= 22;
    }
    const QFont sizeFont = quovary::QVFonts::font(QStringLiteral("Geist"), 13, std::nullopt, false, QFont::SansSerif);
    const QString size = index.data(FolderListModel::SizeRole).toString();
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
    painter->setFont(sizeFont);
    painter->setPen(Tints::secondaryText());
    painter->drawText(QRect(right - sizeWidth, r.top(), sizeWidth, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                      size);
    right -= sizeWidth + 14;

    const QFont nameFont =
        quovary::QVFonts::font(QStringLiteral("Geist"), 15, quovary::QVFontWeight::medium, false, QFont::SansSerif);
    const QFont detailFont = quovary::QVFonts::font(QStringLiteral("Geist"), 11, std::nullopt, false, QFont::SansSerif);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailMetrics(detailFont);
    // Both lines and the gap of 4 are centred as one block. With heights of 18 and 14 the block is
    // 36, and in a row of 54 whose centre is 26 it starts at 26 - 18 = 8.
    const int block = nameMetrics.height() + 4 + detailMetrics.height();
    const int top = r.center().y() - block / 2;
    // A narrow row or a long size text can push the right edge past textLeft; the clamp turns that
    // into an empty width instead of a negative one.
    const int width = std::max(0, right - textLeft);
    painter->setFont(nameFont);
    painter->setPen(AppColors::ink());
    painter->drawText(QRect(textLeft, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(name, Qt::ElideMiddle, width));
    painter->setFont(detailFont);
    painter->setPen(Tints::secondaryText());
    painter->drawText(QRect(textLeft, top + nameMetrics.height() + 4, width, detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(index.data(FolderListModel::DetailRole).toString(), Qt::ElideRight,
                                               width));
    painter->restore();
}

}  // namespace zizarer
