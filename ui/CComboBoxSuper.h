// A drop-down list whose items each carry their own text colour, weight, value and column texts,
// so that the selection lists can show new rows in red, headings in grey, and find the catalogue id
// behind an item independently of its text and position.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norvel {

class CComboBoxSuper : public QComboBox {
    Q_OBJECT
  public:
    // What one item shows and carries. Created on first request, owned by the control and dropped
    // together with its item.
    struct ItemPresentation {
        std::uint32_t textColour = 0;  // 0x00BBGGRR, red in the low byte; 0 is the default black
        std::int32_t iconIndex = -1;   // no image list is ever attached, so icons are not drawn
        std::map<std::int32_t, QString> columnTexts;  // texts of columns 1 and up
        bool bold = false;
        std::int32_t itemValue = 0;
    };

    explicit CComboBoxSuper(QWidget* parent = nullptr);
    ~CComboBoxSuper() override;

    // The record of the item at `position`, created on demand; nullptr outside the list.
    ItemPresentation* GetItemPresentation(int position);
    // The record if the item has one already; never creates.
    const ItemPresentation* FindItemPresentation(int position) const;

    // Appends the items, each with its record, in one insertion: the list, its model and its view
    // hear of them once rather than once per item. The items are what addItem and
    // GetItemPresentation one by one would have made.
    void AppendItems(const std::vector<std::pair<QString, ItemPresentation>>& items);

    // Cuts the columns to the first one; the owners call it after emptying the list.
    void ResetColumns();
    const std::vector<int>& ColumnWidths() const { return columnWidths_; }

    // The item value of the selected item; 0 without selection or record.
    std::int32_t SelectedItemValue() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void DropRecords(int first, int last);

    std::vector<int> columnWidths_;
    std::unordered_map<quint64, std::unique_ptr<ItemPresentation>> records_;
    quint64 nextKey_ = 1;
};

// Draws one item of a CComboBoxSuper list by its record.
class ComboItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit ComboItemDelegate(CComboBoxSuper* combo);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    CComboBoxSuper* combo_;
};

// 0x00BBGGRR to a Qt colour.
QColor ColourFromRgbValue(std::uint32_t value);

}  // namespace norvel
