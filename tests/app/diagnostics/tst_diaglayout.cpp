// The main window's layout at the font in use: on every page, with the
// longest texts the pages can show, no widget reaches past its parent and no
// label's text is cut; the trees' name columns show the names of rows at
// every depth, and a name or value the Advanced tree cuts short shows whole
// as its tooltip.

#include "diagtestsupport.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "app/diagnostics/cnamecolumnfitter.h"
#include "app/diagnostics/cpropertyitem.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// A local port nobody listens on.
quint16 closedPort()
{
    // Listening on port 0 lets the system pick a free local port. The server closes when probe
    // goes out of scope at the return, so nothing listens on the port that is handed back and the
    // window's connection attempts to it fail.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

QString hostSettings()
{
    // The window's connection settings: only host and port, with %1 set to a port nobody listens
    // on, so the layout tests run without a server.
    return QStringLiteral("<HostSettings><property name=\"host\" value=\"127.0.0.1\"/>"
                          "<property name=\"port\" value=\"%1\"/></HostSettings>")
        .arg(closedPort());
}

// Builds a slash-separated path from the top window down to widget, using each object name or, for
// an unnamed widget, its class name. For example, an unnamed QLabel on a page named "GeneralTab"
// gives ".../GeneralTab/QLabel". The path makes a failure message point at the widget.
QString path(const QWidget* widget)
{
    QStringList names;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
    return names.join(QLatin1Char('/'));
}

// What is wrong on the visible part of a window: widgets that reach past
// their parent, labels and group titles that do not fit.
QStringList faults(QWidget* window)
{
    QStringList out;
    // findChildren searches recursively, so every descendant is checked against its own direct
    // parent, not against the window.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Widgets on pages the tab widget is not showing are not visible to the window, so each
        // call checks only the current page. Windows such as popups are skipped because their
        // geometry is not relative to a parent.
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const QWidget* parent = w->parentWidget();
        // geometry() is in the parent's coordinates. For example, a child 100 wide at x = 10 in a
        // parent 105 wide reaches x = 110 and is reported.
        if (!QRect(QPoint(0, 0), parent->size()).contains(w->geometry()))
            out << QStringLiteral("%1 at %2,%3 %4x%5 outside its parent of %6x%7")
                       .arg(path(w))
                       .arg(w->x())
                       .arg(w->y())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(parent->width())
                       .arg(parent->height());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // An empty label has nothing to cut. The continue also skips the group-box branch,
            // which a label can never take.
            if (label->text().isEmpty())
                continue;
            // What the label needs for its text: all of it, at its width.
            const QSize need = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                                         label->heightForWidth(label->width()))
                                                 : label->sizeHint();
            // A word-wrapped label needs its longest word's width (minimumSizeHint) and the height
            // its text takes at its current width. An unwrapped label needs its whole sizeHint,
            // which puts the text on one line.
            if (need.width() > label->width() || need.height() > label->height())
                out << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                           .arg(path(label), label->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(label->width())
                           .arg(label->height());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // A group box narrower than its minimum size hint cannot show its whole title, so its
            // title is reported.
            if (group->minimumSizeHint().width() > group->width())
                out << QStringLiteral("%1 \"%2\" cut").arg(path(group), group->title());
        }
    }
    return out;
}

// Builds the model index of item in column 0 by recursion. A top-level item is a row of the root,
// and any other item is a row under its parent's index. The const_casts are there because
// indexOfTopLevelItem and indexOfChild take non-const pointers.
QModelIndex indexOf(const QTreeWidget* tree, const QTreeWidgetItem* item)
{
    const QTreeWidgetItem* parent = item->parent();
    if (!parent)
        return tree->model()->index(tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)), 0);
    return tree->model()->index(parent->indexOfChild(const_cast<QTreeWidgetItem*>(item)), 0,
                                indexOf(tree, parent));
}

// Rows of a tree whose name (column 0) does not fit beside its indentation.
QStringList cutNames(QTreeWidget* tree)
{
    QStringList out;
    // The focus-frame margin plus one, taken on both sides, is treated as the padding around a
    // cell's text. For example, a metric of 2 gives a margin of 6.
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        bool open = true;
        // A row with any collapsed ancestor is not laid out and has no cell to measure, so open
        // stays true only when every ancestor is expanded.
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
            open = open && p->isExpanded();
        if (!open || item->isHidden())
            continue;
        const QRect rect = tree->visualItemRect(item);
        // room is the width of the column-0 cell of this row, where its name is drawn.
        const int room = tree->visualRect(indexOf(tree, item)).width();
        // For example, a name 120 px wide with a margin of 6 needs 126. A room of 125 reports it
        // as cut.
        const int need = tree->fontMetrics().horizontalAdvance(item->text(0)) + margin;
        // The rect must be valid so that rows scrolled out or not laid out are not reported with a
        // room of zero.
        if (rect.isValid() && need > room)
            out << QStringLiteral("\"%1\" needs %2, has %3").arg(item->text(0)).arg(need).arg(room);
    }
    return out;
}

// A chain of rows below parent, depth rows deep, every one open.
void addChain(QTreeWidgetItem* parent, int depth, const QString& name)
{
    // Each new row becomes the parent of the next, so the chain goes one level deeper per step.
    // For example, depth 3 with name "n" gives "n 1" > "n 2" > "n 3" with values "value 1" to
    // "value 3". Each parent is expanded before it is left, so every row of the chain is open. The
    // last row has no children and is not expanded.
    for (int d = 1; d <= depth; ++d) {
        auto* row = new QTreeWidgetItem(parent, QStringList{QStringLiteral("%1 %2").arg(name).arg(d),
                                                            QStringLiteral("value %1").arg(d)});
        parent->setExpanded(true);
        parent = row;
    }
}

void settle(QWidget* window)
{
    // The window must be exposed before its layout has real sizes. A failed QVERIFY here returns
    // from this helper only; the failure is still recorded, but the caller goes on.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The short wait and processEvents let posted layout and resize events run, so the
    // measurements that follow see the settled geometry.
    QTest::qWait(20);
    QCoreApplication::processEvents();
}

} // namespace

// init gives each test function a fresh temporary directory. cleanup destroys the window first and
// then the directory, so the directory outlives the window built from its configuration.
class TestDiagLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagesFitTheirTexts_data();
    void pagesFitTheirTexts();
    void windowKeepsItsDesignSizeAsMinimum();
    void namesShowAtEveryDepth();
    void viewModeShowsDeepNames();
    void nameColumnSharesTheList_data();
    void nameColumnSharesTheList();
    void cutTextsShowWholeAsToolTip_data();
    void cutTextsShowWholeAsToolTip();

private:
    CDiagnosticsDlgImpl* makeWindow();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CDiagnosticsDlgImpl> m_window;
};

void TestDiagLayout::init()
{
    m_dir.reset(new QTemporaryDir);
    // The view-file switch is cleared so makeWindow builds a window that connects, not one that
    // shows a file. viewModeShowsDeepNames sets the switch for its own run.
    diagtest::setSwitch("viewfile", QString());
}

void TestDiagLayout::cleanup()
{
    m_window.reset();
    m_dir.reset();
    // The switch is cleared again so a file set by one test never reaches the next.
    diagtest::setSwitch("viewfile", QString());
}

CDiagnosticsDlgImpl* TestDiagLayout::makeWindow()
{
    // loadConfig writes the configuration into the temporary directory. Any failure returns
    // nullptr, so the caller's QVERIFY(w) fails. Resetting m_window destroys any earlier window.
    if (!diagtest::loadConfig(*m_dir, hostSettings()))
        return nullptr;
    m_window.reset(new CDiagnosticsDlgImpl);
    if (!m_window->init())
        return nullptr;
    return m_window.get();
}

void TestDiagLayout::pagesFitTheirTexts_data()
{
    // The pages' longest texts: a board whose modes have the longest
    // descriptions, every counter and rate at its largest, the USB texts
    // that run over several lines; and the plain start-up state.
    QTest::addColumn<bool>("longest");
    QTest::addColumn<int>("usbState");
    QTest::addColumn<int>("dataMode");
    // The start-up row shows each page as the window first opens, with nothing decoded.
    QTest::newRow("start-up") << false << 0 << 0;
    QTest::newRow("bulk, isochronous bandwidth missing") << true << 1 << 1;
    QTest::newRow("isochronous, bulk limit") << true << 2 << 2;
}

void TestDiagLayout::pagesFitTheirTexts()
{
    QFETCH(bool, longest);
    QFETCH(int, usbState);
    QFETCH(int, dataMode);
    CDiagnosticsDlgImpl* w = makeWindow();
    QVERIFY(w);
    if (longest) {
        // A 68-byte hardware board reply with 4, big-endian, at offset 64. Sender id 0 makes the
        // window decode it itself and take 4 as the board type, as decodesOwnReplies checks.
        QByteArray board(68, '\0');
        diag::putU32BE(reinterpret_cast<uchar*>(board.data()) + 64, 4);
        REQUEST_PACKET p(diag::CONTROL_REPLY, diag::REQTYPE_HARDWARE, diag::REQID_HARDWARE_BOARD, 0);
        p.setBody(board);
        w->handleData(&p);
        w->generalTab().setDevicePresent(true);
        w->kdslTab().setMode(3);
        // The largest unsigned value gives the longest digit strings that the rate and counter
        // labels can show.
        const unsigned most = std::numeric_limits<unsigned>::max();
        w->kdslTab().setLineRates(most, most);
        w->kdslTab().setCounters(most, most);
        w->usbTab().setUsbState(usbState);
        w->usbTab().setDataMode(dataMode);
        w->usbTab().setUsbVersion(1, 4);
    }
    w->show();
    settle(w);
    // Each page is made current and settled in turn, because faults only sees the current page.
    // The failure message names the tab and lists every fault on it.
    for (int page = 0; page < w->tabWidget->count(); ++page) {
        w->tabWidget->setCurrentIndex(page);
        settle(w);
        const QStringList found = faults(w);
        QVERIFY2(found.isEmpty(), qPrintable(w->tabWidget->tabText(page) + ":\n" + found.join('\n')));
    }
}

void TestDiagLayout::windowKeepsItsDesignSizeAsMinimum()
{
    CDiagnosticsDlgImpl* w = makeWindow();
    QVERIFY(w);
    w->show();
    settle(w);
    // The window's designed size is at least 430 by 500.
    QVERIFY(w->width() >= 430);
    QVERIFY(w->height() >= 500);
    // Fixed: the user cannot resize it, and it is no smaller than its layout.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->size(), w->minimumSize());
    QVERIFY(w->width() >= w->layout()->totalMinimumSize().width());
    QVERIFY(w->height() >= w->layout()->totalMinimumSize().height());
}

void TestDiagLayout::namesShowAtEveryDepth()
{
    CDiagnosticsDlgImpl* w = makeWindow();
    QVERIFY(w);
    w->show();
    settle(w);
    // The same checks run on both trees. Each tree's first top-level row is the root below which
    // the deep chains are added.
    for (QTreeWidget* tree : {w->propertyList, w->versionList}) {
        QVERIFY(tree->topLevelItemCount() >= 1);
        QTreeWidgetItem* root = tree->topLevelItem(0);
        addChain(root, 5, QStringLiteral("Interfaces"));
        addChain(root, 2, QStringLiteral("Operating system"));
        // The page that holds the tree is made current so the tree is laid out and its rows have
        // rects.
        w->tabWidget->setCurrentWidget(tree->parentWidget());
        settle(w);
        QVERIFY2(cutNames(tree).isEmpty(), qPrintable(cutNames(tree).join('\n')));
        // Within the list.
        QVERIFY(tree->header()->sectionSize(0) <= tree->viewport()->width());
        // Rows closed again give the room back.
        root->setExpanded(false);
        settle(w);
        QVERIFY(cutNames(tree).isEmpty());
        const int closed = tree->header()->sectionSize(0);
        root->setExpanded(true);
        settle(w);
        QVERIFY(tree->header()->sectionSize(0) > closed);
    }
}

void TestDiagLayout::viewModeShowsDeepNames()
{
    const QString dump = m_dir->path() + "/deep.xml";
    {
        QFile file(dump);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A dump with five nested items. The depth check below needs rows with at least five
        // ancestors.
        file.write("<!DOCTYPE CV_Dump_File>\n<Corvane740>\n"
                   " <item name=\"Interfaces\" value=\"\">\n"
                   "  <item name=\"Interface list\" value=\"2\">\n"
                   "   <item name=\"Ethernet adapter\" value=\"eth0\">\n"
                   "    <item name=\"Link state\" value=\"up\">\n"
                   "     <item name=\"Received packets\" value=\"1234\"/>\n"
                   "    </item>\n"
                   "   </item>\n"
                   "  </item>\n"
                   " </item>\n"
                   "</Corvane740>\n");
    }
    diagtest::setSwitch("viewfile", dump);
    CDiagnosticsDlgImpl* w = makeWindow();
    QVERIFY(w);
    // The view-file switch puts the window in file view, so it shows the dump and makes no
    // connection.
    QCOMPARE(w->state(), int(CDiagPageHost::STATE_VIEW_FILE));
    w->show();
    // Every row is opened before settling, so each depth is laid out and measured.
    w->propertyList->expandAll();
    settle(w);
    int deepest = 0;
    for (QTreeWidgetItemIterator it(w->propertyList); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        deepest = qMax(deepest, depth);
    }
    QVERIFY(deepest >= 5);
    QVERIFY2(cutNames(w->propertyList).isEmpty(), qPrintable(cutNames(w->propertyList).join('\n')));
    QVERIFY2(faults(w).isEmpty(), qPrintable(faults(w).join('\n')));
    // A wider window gives the names no less room.
    w->resize(w->width() + 200, w->height());
    settle(w);
    QVERIFY(cutNames(w->propertyList).isEmpty());
}

void TestDiagLayout::nameColumnSharesTheList_data()
{
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("valueLength");
    // The names' column: as wide as they need, what the values leave, or
    // two thirds of the list.
    QTest::addColumn<QString>("names");
    // Name and value lengths are counts of 'n' and 'v' characters. The third column names which of
    // the three widths the fitter must choose.
    QTest::newRow("both fit") << 10 << 10 << "all";
    QTest::newRow("long values, short names") << 8 << 200 << "all";
    QTest::newRow("long names, short values") << 60 << 4 << "values left";
    QTest::newRow("both long") << 80 << 80 << "two thirds";
}

void TestDiagLayout::nameColumnSharesTheList()
{
    QFETCH(int, nameLength);
    QFETCH(int, valueLength);
    QFETCH(QString, names);
    QTreeWidget tree;
    tree.setColumnCount(2);
    // A bare tree 390 by 300, so the expected widths depend only on its viewport and on its
    // content.
    tree.resize(390, 300);
    // The fitter is parented to the tree and is destroyed with it when the test function returns.
    auto* fitter = new CNameColumnFitter(&tree);
    auto* root = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Corvane 740")});
    // A chain three rows deep under the root, with every name nameLength long. The value is set on
    // the second row of the chain.
    addChain(root, 3, QString(nameLength, QLatin1Char('n')));
    root->child(0)->child(0)->setText(1, QString(valueLength, QLatin1Char('v')));
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QTest::qWait(20);
    const int viewport = tree.viewport()->width();
    const int width = tree.header()->sectionSize(0);
    // The header section shows exactly the width the fitter asks for.
    QCOMPARE(width, fitter->wantedWidth());
    QVERIFY(width <= viewport);
    const QAbstractItemView* view = &tree;
    // sizeHintForColumn gives the widest content of each column; for column 0 this includes the
    // rows' indentation.
    const int need0 = view->sizeHintForColumn(0);
    const int need1 = view->sizeHintForColumn(1);
    // The names get all they need, or the viewport minus the widest value, or two thirds of the
    // viewport. Two thirds is computed as viewport - viewport / 3, so rounding goes to the names.
    // For example, a 388 px viewport gives 388 - 129 = 259.
    if (names == "all")
        QCOMPARE(width, need0);
    else if (names == "values left")
        QCOMPARE(width, viewport - need1);
    else
        QCOMPARE(width, viewport - viewport / 3);
    // The names of every depth show when they are given room.
    if (names == "all")
        QVERIFY2(cutNames(&tree).isEmpty(), qPrintable(cutNames(&tree).join('\n')));
}

void TestDiagLayout::cutTextsShowWholeAsToolTip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("cut");
    // The bytes are only input to CPropertyItem::hexText. That row is a long value made of hex
    // text.
    const uchar eeprom[16] = {0x02, 0x52, 0x56, 0x07, 0x40, 0x11, 0xA5, 0x5A,
                              0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const QString macs = QStringLiteral("02:52:56:07:40:11 02:52:56:07:40:12 02:52:56:07:40:13 02:52:56:07:40:14");
    const QString usb =
        QStringLiteral("Full-Speed USB (12 Mbit/s): isochronous bandwidth not available, bulk mode in use");
    const QString longName = QStringLiteral("Received cells with a header error check failure on the interleaved path");
    // Each cut row is long enough to be cut in the Advanced tree at the window's fixed width. The
    // short rows fit, and column says which cell is hovered.
    QTest::newRow("MAC addresses") << "MAC address" << macs << 1 << true;
    QTest::newRow("USB description") << "USB mode" << usb << 1 << true;
    QTest::newRow("EEPROM row") << "0x00" << CPropertyItem::hexText(eeprom, 16) << 1 << true;
    QTest::newRow("long name") << longName << "12" << 0 << true;
    QTest::newRow("short value") << "Chipset" << "Kesto" << 1 << false;
    QTest::newRow("short name") << "Chipset" << "Kesto" << 0 << false;
}

void TestDiagLayout::cutTextsShowWholeAsToolTip()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, column);
    QFETCH(bool, cut);
    CDiagnosticsDlgImpl* w = makeWindow();
    QVERIFY(w);
    QTreeWidget* tree = w->propertyList;
    QVERIFY(tree->topLevelItemCount() >= 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    // The row is added under the Advanced tree's first top-level row and opened there, so it is
    // laid out when the page shows.
    auto* row = new CPropertyItem(root, name, 0, 0, 0);
    row->setValue(value);
    root->setExpanded(true);
    w->show();
    w->tabWidget->setCurrentWidget(w->AdvancedTab);
    settle(w);
    // Any tooltip left from earlier is hidden, so the visibility check below reflects only this
    // help event.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // The row's index moved to the tested column gives the cell of the name or of the value.
    const QRect cell = tree->visualRect(indexOf(tree, row).sibling(indexOf(tree, row).row(), column));
    // The help event is aimed at the cell's centre, so that point must lie inside the visible
    // viewport.
    QVERIFY(cell.isValid() && tree->viewport()->rect().contains(cell.center()));
    const QString text = row->text(column);
    // room uses the same margin as cutNames: the focus-frame margin plus one on each side.
    const int room = cell.width() - 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    // The row is what the case says it is at this width.
    QCOMPARE(tree->fontMetrics().horizontalAdvance(text) > room, cut);

    // A ToolTip help event sent straight to the viewport asks the tree for a tooltip at the cell.
    // Its global position comes from the viewport's own mapping.
    QHelpEvent help(QEvent::ToolTip, cell.center(), tree->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(tree->viewport(), &help);
    // A cut text shows whole as the tooltip, while a text that fits shows no tooltip.
    if (cut) {
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), text);
    } else {
        QVERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
}

DIAG_TEST_MAIN(TestDiagLayout)
#include "tst_diaglayout.moc"
