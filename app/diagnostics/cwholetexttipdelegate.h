#pragma once

#include <QStyledItemDelegate>

// Item delegate of a tree whose columns cut long texts short: a cell whose
// text does not fit shows its whole text as its tooltip. A cell with a
// tooltip of its own keeps it; a cell that shows all of its text has none.
class CWholeTextTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CWholeTextTipDelegate(QObject* parent = nullptr);
    ~CWholeTextTipDelegate() override;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // True when the cell's text does not show whole in the cell's rectangle
    // (option.rect) as the view's style draws it.
    bool isCut(const QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
