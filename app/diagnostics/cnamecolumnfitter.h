#pragma once

#include <QObject>
#include <QTimer>

class QTreeWidget;
class QWidget;

// Keeps the name column (column 0) of a two-column tree as wide as the names
// of its open rows need, indentation included, so that a row at any depth
// shows its name. It stays within the list: when names and values do not
// both fit, the values keep what they need up to a third of the list.
//
// The column follows rows added, changed, opened and closed and the list's
// width, once control is back in the event loop however many changes came.
// The fitter is a child of its tree and goes with it.
class CNameColumnFitter : public QObject
{
    Q_OBJECT
public:
    explicit CNameColumnFitter(QTreeWidget* tree);
    ~CNameColumnFitter() override;

    // The width the name column gets for the rows open now.
    int wantedWidth() const;
    // Sets the name column to wantedWidth() now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QTreeWidget* m_tree;
    QWidget* m_viewport;
    QTimer m_timer;
};
