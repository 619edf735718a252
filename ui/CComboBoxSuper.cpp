#include "ui/CComboBoxSuper.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStylePainter>

namespace norvel {

namespace {

// The item-data slot that holds the key of an item's record.
constexpr int kRecordKeyRole = Qt::UserRole + 0x5E;
// A list drawn before its first ResetColumns shows 100 columns of 50 pixels.
constexpr int kInitialColumns = 100;
constexpr int kInitialColumnWidth = 50;
const QColor kColumnLine(0xC0, 0xC0, 0xC0);
// The open list's height in rows; longer lists scroll.
constexpr int kVisibleRows = 20;

// Styles that open a drop-down list like a menu (Fusion, GTK) make it as tall as the screen and
// ignore the visible-rows limit; this one opens it as a list below the control.
class ListPopupStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QColor ColourFromRgbValue(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

CComboBoxSuper::CComboBoxSuper(QWidget* parent)
    : QComboBox(parent), columnWidths_(kInitialColumns, kInitialColumnWidth) {
    // Before anything makes the list's view: the view takes its scroll bar policy from the style
    // it is made with.
    auto* popupStyle = new ListPopupStyle(QStyleFactory::create(QApplication::style()->name()));
    popupStyle->setParent(this);
    setStyle(popupStyle);
    setMaxVisibleItems(kVisibleRows);
    setItemDelegate(new ComboItemDelegate(this));
    // Records live exactly as long as their items: removal of rows, or the emptying of the whole
    // list, drops them.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parentIndex, int first, int last) {
                if (!parentIndex.isValid()) {
                    DropRecords(first, last);
                }
            });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { records_.clear(); });
}

CComboBoxSuper::~CComboBoxSuper() = default;

CComboBoxSuper::ItemPresentation* CComboBoxSuper::GetItemPresentation(int position) {
    if (position < 0 || position >= count()) {
        return nullptr;
    }
    const QVariant key = itemData(position, kRecordKeyRole);
    if (key.isValid()) {
        if (auto it = records_.find(key.toULongLong()); it != records_.end()) {
            return it->second.get();
        }
    }
    const quint64 newKey = nextKey_++;
    auto& record = records_[newKey];
    record = std::make_unique<ItemPresentation>();
    setItemData(position, newKey, kRecordKeyRole);
    return record.get();
}

void CComboBoxSuper::AppendItems(const std::vector<std::pair<QString, ItemPresentation>>& items) {
    auto* standard = qobject_cast<QStandardItemModel*>(model());
    if (standard == nullptr) {
        for (const auto& [text, presentation] : items) {
            addItem(text);
            *GetItemPresentation(count() - 1) = presentation;
        }
        return;
    }
    QList<QStandardItem*> rows;
    rows.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& [text, presentation] : items) {
        auto* row = new QStandardItem(text);
        const quint64 key = nextKey_++;
        records_[key] = std::make_unique<ItemPresentation>(presentation);
        row->setData(key, kRecordKeyRole);
        rows.push_back(row);
    }
    standard->invisibleRootItem()->appendRows(rows);
}

const CComboBoxSuper::ItemPresentation* CComboBoxSuper::FindItemPresentation(int position) const {
    if (position < 0 || position >= count()) {
        return nullptr;
    }
    const QVariant key = itemData(position, kRecordKeyRole);
    if (!key.isValid()) {
        return nullptr;
    }
    const auto it = records_.find(key.toULongLong());
    return it == records_.end() ? nullptr : it->second.get();
}

void CComboBoxSuper::ResetColumns() {
    if (columnWidths_.empty()) {
        columnWidths_.push_back(kInitialColumnWidth);
    } else {
        columnWidths_.resize(1);
    }
    update();
}

std::int32_t CComboBoxSuper::SelectedItemValue() const {
    const ItemPresentation* record = FindItemPresentation(currentIndex());
    return record ? record->itemValue : 0;
}

void CComboBoxSuper::DropRecords(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const QVariant key = itemData(i, kRecordKeyRole);
        if (key.isValid()) {
            records_.erase(key.toULongLong());
        }
    }
}

void CComboBoxSuper::paintEvent(QPaintEvent* /*event*/) {
    // The closed list shows its current item in the item's own colour and weight, as the open
    // list does for an item that is not highlighted.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (const ItemPresentation* record = FindItemPresentation(currentIndex()); record && isEnabled()) {
        if (record->textColour != 0) {
            // Styles draw the label with the button text colour, some with the pen.
            const QColor colour = ColourFromRgbValue(record->textColour);
            option.palette.setColor(QPalette::ButtonText, colour);
            option.palette.setColor(QPalette::Text, colour);
            painter.setPen(colour);
        }
        if (record->bold) {
            QFont bold = font();
            bold.setBold(true);
            painter.setFont(bold);
        }
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

ComboItemDelegate::ComboItemDelegate(CComboBoxSuper* combo) : QStyledItemDelegate(combo), combo_(combo) {}

void ComboItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (combo_->count() == 0 || !index.isValid() || index.row() >= combo_->count()) {
        return;
    }
    const CComboBoxSuper::ItemPresentation* record = combo_->FindItemPresentation(index.row());
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool selected = option.state & QStyle::State_Selected;

    painter->save();
    QColor textColour;
    if (selected) {
        painter->fillRect(option.rect, option.palette.highlight());
        textColour = option.palette.color(QPalette::HighlightedText);
    } else {
        painter->fillRect(option.rect, option.palette.base());
        textColour = option.palette.color(QPalette::Text);
    }
    QRect textRect = option.rect.adjusted(1, 0, -1, 0);

    QFont font = option.font;
    if (record && record->bold) {
        font.setBold(true);
    }
    painter->setFont(font);
    // An item that is not highlighted always shows its own colour; a highlighted one keeps its
    // colour unless it has none of its own, so a red or grey row stays red or grey on the highlight.
    if (record && (!selected || record->textColour != 0)) {
        textColour = ColourFromRgbValue(record->textColour);
    }
    painter->setPen(textColour);

    constexpr int kAlign = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const std::vector<int>& widths = combo_->ColumnWidths();
    if (widths.size() <= 1) {
        painter->drawText(textRect, kAlign, text);
    } else {
        int offset = 0;
        const int x = textRect.left();
        for (std::size_t k = 0; k < widths.size(); ++k) {
            const bool last = k + 1 == widths.size();
            const int width = widths[k];
            if (!last) {
                painter->setPen(kColumnLine);
                painter->drawLine(x + offset + width, textRect.top(), x + offset + width, textRect.bottom());
                painter->setPen(textColour);
            }
            const int right = last ? textRect.right() : x + offset + width;
            const QRect columnRect(QPoint(x + offset + 1, textRect.top()), QPoint(right, textRect.bottom()));
            QString columnText;
            if (k == 0) {
                columnText = text;
            } else if (record) {
                if (auto it = record->columnTexts.find(static_cast<std::int32_t>(k));
                    it != record->columnTexts.end()) {
                    columnText = it->second;
                }
            }
            if (!columnText.isEmpty() && columnRect.width() > 0) {
                painter->drawText(columnRect, kAlign, columnText);
            }
            offset += width;
        }
    }
    painter->restore();
}

QSize ComboItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Fixed item height: that of the bold variant, so that every row has room for it.
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const QString text = index.data(Qt::DisplayRole).toString();
    return {metrics.horizontalAdvance(text) + 4, metrics.height() + 4};
}

}  // namespace norvel
