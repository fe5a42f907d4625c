#include "app/diagnostics/cwholetexttipdelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

CWholeTextTipDelegate::CWholeTextTipDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

CWholeTextTipDelegate::~CWholeTextTipDelegate() = default;

bool CWholeTextTipDelegate::isCut(const QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return false;
    // Only the first line of a text with line breaks shows.
    if (opt.text.contains(QLatin1Char('\n')) || opt.text.contains(QChar::LineSeparator))
        return true;
    const QWidget* widget = view;
    const QStyle* style = widget ? widget->style() : opt.widget ? opt.widget->style() : nullptr;
    if (!style)
        return false;
    // The style draws the text inside its text rectangle less a margin on
    // each side, and elides what does not fit there.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width() - 2 * margin;
}

bool CWholeTextTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid()
        || index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (isCut(view, option, index)) {
        // Hidden again once the pointer leaves the cell.
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                           option.rect);
        return true;
    }
    QToolTip::hideText();
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
