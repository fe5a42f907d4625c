#include "app/diagnostics/cnamecolumnfitter.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>

CNameColumnFitter::CNameColumnFitter(QTreeWidget* tree)
    : QObject(tree), m_tree(tree)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &CNameColumnFitter::fit);

    QAbstractItemModel* model = tree->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &CNameColumnFitter::schedule);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CNameColumnFitter::schedule);
    connect(model, &QAbstractItemModel::dataChanged, this, &CNameColumnFitter::schedule);
    connect(model, &QAbstractItemModel::layoutChanged, this, &CNameColumnFitter::schedule);
    connect(model, &QAbstractItemModel::modelReset, this, &CNameColumnFitter::schedule);
    connect(tree, &QTreeWidget::itemExpanded, this, &CNameColumnFitter::schedule);
    connect(tree, &QTreeWidget::itemCollapsed, this, &CNameColumnFitter::schedule);
    m_viewport = tree->viewport();
    m_viewport->installEventFilter(this);
    schedule();
}

CNameColumnFitter::~CNameColumnFitter() = default;

int CNameColumnFitter::wantedWidth() const
{
    QHeaderView* header = m_tree->header();
    const QAbstractItemView* view = m_tree;   // the view's size hints are public there
    const int names = qMax(view->sizeHintForColumn(0), header->sectionSizeHint(0));
    const int values = view->sizeHintForColumn(1);
    const int viewport = m_tree->viewport()->width();
    int width = names;
    // Within the list: the names come first; the values keep what they
    // need, but no more than a third of the list when both do not fit.
    if (viewport > 0)
        width = qMin(names, viewport - qMin(values, viewport / 3));
    return qMax(width, header->minimumSectionSize());
}

void CNameColumnFitter::fit()
{
    const int width = wantedWidth();
    if (m_tree->header()->sectionSize(0) != width)
        m_tree->header()->resizeSection(0, width);
}

void CNameColumnFitter::schedule()
{
    if (!m_timer.isActive())
        m_timer.start();
}

bool CNameColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    // Compared by address only: while the tree goes, its viewport still
    // sends events and the tree is no tree any more.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        schedule();
    return QObject::eventFilter(watched, event);
}
