// The language dialog: its entries, the preselected language and the code
// chosen.
#include "sources/qt/lib/widgets/comwidgets/clanguageselectiondlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestCLanguageSelectionDlg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void form();
    void entries_data();
    void entries();
    void chosenCode_data();
    void chosenCode();
    void cancel();

private:
    // Finds the dialog's combo box by its object name "langList".
    QComboBox* list(CLanguageSelectionDlg& d) { return d.findChild<QComboBox*>("langList"); }
};

void TestCLanguageSelectionDlg::init()
{
    // Resets the locale to C before every test, so the user's system language cannot preselect an
    // entry in the rows that do not set one.
    qputenv("LC_ALL", "C");
}

void TestCLanguageSelectionDlg::form()
{
    CLanguageSelectionDlg dialog;
    // Without a name the dialog names itself after its class. A name passed to the constructor
    // replaces it.
    QCOMPARE(dialog.objectName(), QString("CLanguageSelectionDlg"));
    QCOMPARE(dialog.windowTitle(), QString("Select your language"));
    QCOMPARE(dialog.size(), QSize(321, 142));
    QCOMPARE(dialog.findChild<QLabel*>("iconPixmap")->geometry(), QRect(16, 16, 32, 32));
    QVERIFY(!dialog.findChild<QLabel*>("iconPixmap")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(dialog.findChild<QLabel*>("message")->text(), QString("Please select your language from the list below."));
    QCOMPARE(dialog.findChild<QPushButton*>("btnOK")->text(), QString("&OK"));
    QCOMPARE(dialog.findChild<QPushButton*>("btnOK")->geometry(), QRect(140, 110, 80, 25));
    QCOMPARE(dialog.findChild<QPushButton*>("btnCancel")->text(), QString("&Cancel"));
    QCOMPARE(list(dialog)->geometry(), QRect(70, 70, 240, 20));
    // The dialog gets a fixed window colour, while the language list keeps a white window colour.
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(236, 233, 216));
    QCOMPARE(list(dialog)->palette().color(QPalette::Window), QColor(Qt::white));

    CLanguageSelectionDlg named(nullptr, "pick");
    QCOMPARE(named.objectName(), QString("pick"));
}

void TestCLanguageSelectionDlg::entries_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("current");
    // "zz" has neither a built-in name nor one in the table, so it is left out. That is why five
    // codes give four entries, listed in code order. "qq" shows the table's name.
    const QStringList codes{"fr", "en", "nl", "qq", "zz"};
    const QStringList names{QString::fromUtf8("Fran\xc3\xa7" "ais"), "English", "Nederlands", "Qish"};
    // Preselection runs in this order: the locale's language if it is listed, else English, else
    // the first entry when English is absent.
    QTest::newRow("user language preselected") << "nl_NL.UTF-8" << codes << names << "Nederlands";
    QTest::newRow("else English") << "ja_JP" << codes << names << "English";
    QTest::newRow("no English") << "ja_JP" << QStringList{"fr", "qq"}
                                << QStringList{QString::fromUtf8("Fran\xc3\xa7" "ais"), "Qish"}
                                << QString::fromUtf8("Fran\xc3\xa7" "ais");
    // A code with a system name but no built-in one takes the table's.
    QTest::newRow("table name") << "C" << QStringList{"da", "en"} << QStringList{"Dansk", "English"} << "English";
}

void TestCLanguageSelectionDlg::entries()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, names);
    QFETCH(QString, current);
    // The locale is set before the dialog is built, so every step of construction and setLanguages
    // sees the row's language.
    qputenv("LC_ALL", locale.toLocal8Bit());
    CLanguageSelectionDlg dialog;
    // The second argument maps codes to display names for codes the dialog cannot name by itself.
    dialog.setLanguages(codes, {{"qq", "Qish"}, {"da", "Dansk"}});
    QStringList shown;
    for (int i = 0; i < list(dialog)->count(); ++i)
        shown << list(dialog)->itemText(i);
    QCOMPARE(shown, names);
    QCOMPARE(list(dialog)->currentText(), current);
}

void TestCLanguageSelectionDlg::chosenCode_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("code");
    QTest::newRow("built-in name") << "Nederlands" << "nl";
    QTest::newRow("table name") << "Qish" << "qq";
}

void TestCLanguageSelectionDlg::chosenCode()
{
    QFETCH(QString, entry);
    QFETCH(QString, code);
    CLanguageSelectionDlg dialog;
    dialog.setLanguages({"en", "nl", "qq"}, {{"qq", "Qish"}});
    // The entry is chosen by its shown name. After OK, language() maps that name back to its code,
    // whether the name was built in or came from the table.
    list(dialog)->setCurrentText(entry);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.language(), code);
}

void TestCLanguageSelectionDlg::cancel()
{
    CLanguageSelectionDlg dialog;
    dialog.setLanguages({"en", "nl"}, {});
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // Cancel rejects the dialog, and language() stays empty even though entries exist.
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(dialog.language().isEmpty());
}

QTEST_MAIN(TestCLanguageSelectionDlg)
#include "tst_clanguageselectiondlg.moc"
