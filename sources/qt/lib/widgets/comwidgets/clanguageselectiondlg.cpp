/*
 * Builds a fixed-size language dialog with absolute child geometry: an icon label, a message, a
 * list of language names, and OK and Cancel buttons, coloured by backgroundColor(). setLanguages
 * fills the list from codes, naming each by its built-in name or else by the caller's table, and
 * keeps both for later. btnOK_clicked maps the chosen name back to a code the same two ways,
 * stores it for language() and accepts; Cancel rejects and leaves the stored code as it was.
 */
#include "sources/qt/lib/widgets/comwidgets/clanguageselectiondlg.h"

#include "sources/qt/lib/kernel/winkernel/winlocale.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

// The built-in picture: a speech bubble, 16 by 16, 16 colours at most.
const char* const kLanguageXpm[] = {
    "16 16 5 1",
    "  c None",
    ". c #000080",
    "+ c #FFFFFF",
    "@ c #0000FF",
    "# c #808080",
    "                ",
    "  ..........    ",
    " .++++++++++.   ",
    " .+@@@+@@@@+.   ",
    " .++++++++++.   ",
    " .+@@@@+@@@+.   ",
    " .++++++++++.   ",
    " .+@@+@@@@@+.   ",
    " .++++++++++.   ",
    "  ...++......   ",
    "    .+.  ####   ",
    "    ..  #++++#  ",
    "        #+@@+#  ",
    "        #++++#  ",
    "         ####   ",
    "                ",
};

QRect corners(int left, int top, int right, int bottom)
{
    // Takes inclusive corners, so corners(16, 16, 47, 47) is a 32 by 32 rectangle at 16, 16.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The built-in name of a code, or empty when the code has none.
QString builtinName(const QString& code)
{
    const QString name = languageName(code, true);
    // A languageName result equal to the code itself is taken as having no built-in name.
    return name == code ? QString() : name;
}

} // namespace

QColor CLanguageSelectionDlg::backgroundColor()
{
    return QColor(236, 233, 216);
}

CLanguageSelectionDlg::CLanguageSelectionDlg(QWidget* parent, const char* name, bool modal)
    : CDialog(parent, name, modal,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CLanguageSelectionDlg"));
    resize(321, 142);
    setWindowTitle(tr("Select your language"));

    m_iconPixmap = new QLabel(this);
    m_iconPixmap->setObjectName(QStringLiteral("iconPixmap"));
    m_iconPixmap->setGeometry(corners(16, 16, 47, 47));
    m_iconPixmap->setPixmap(QPixmap(kLanguageXpm));
    m_iconPixmap->setScaledContents(true);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setGeometry(corners(70, 10, 309, 49));
    m_message->setText(tr("Please select your language from the list below."));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_btnOK = new QPushButton(this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setGeometry(corners(140, 110, 219, 134));
    m_btnOK->setText(tr("&OK"));
    m_btnOK->setDefault(true);

    m_btnCancel = new QPushButton(this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setGeometry(corners(230, 110, 309, 134));
    m_btnCancel->setText(tr("&Cancel"));

    m_langList = new QComboBox(this);
    m_langList->setObjectName(QStringLiteral("langList"));
    m_langList->setGeometry(corners(70, 70, 309, 89));
    m_langList->setEditable(false);

    connect(m_btnOK, &QPushButton::clicked, this, &CLanguageSelectionDlg::btnOK_clicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Colours: the dialog and its labels, the buttons as button colour, the
    // list white.
    const QColor background = backgroundColor();
    QPalette own = palette();
    own.setColor(QPalette::Window, background);
    setPalette(own);
    // Runs after every child is created, since only existing children get these palettes: push
    // buttons through the button role, the combo box a white window, the labels the dialog colour.
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* w : children) {
        QPalette p = w->palette();
        if (qobject_cast<QPushButton*>(w))
            p.setColor(QPalette::Button, background);
        else if (qobject_cast<QComboBox*>(w))
            p.setColor(QPalette::Window, Qt::white);
        else
            p.setColor(QPalette::Window, background);
        w->setPalette(p);
    }
}

CLanguageSelectionDlg::~CLanguageSelectionDlg() = default;

void CLanguageSelectionDlg::setLanguages(const QStringList& codes, const QMap<QString, QString>& table)
{
    m_codes = codes;
    m_table = table;
    const QString user = userLanguage();
    int current = -1;
    int english = -1;
    // Entries are appended in code order and codes without a name are skipped, so an entry's index
    // is its position in the list, not in codes; earlier entries are not removed.
    for (const QString& code : codes) {
        QString name = builtinName(code);
        if (name.isEmpty())
            name = table.value(code);
        if (name.isEmpty())
            continue;
        m_langList->addItem(name);
        const int index = m_langList->count() - 1;
        if (code == user)
            current = index;
        if (code == QLatin1String("en"))
            english = index;
    }
    // E.g. codes de, en, xx with user language fr and xx unnamed give the entries de and en and
    // preselect en at index 1; with no match and no en, the combo box keeps its own current entry.
    if (current < 0)
        current = english;
    if (current >= 0)
        m_langList->setCurrentIndex(current);
}

void CLanguageSelectionDlg::setIconPixmap(const QPixmap& pixmap)
{
    m_iconPixmap->setPixmap(pixmap);
}

void CLanguageSelectionDlg::btnOK_clicked()
{
    const QString text = m_langList->currentText();
    // When the name is not a built-in one, the table is searched for it; QMap iterates by key, so
    // with duplicate names the smallest code wins, and a name found nowhere stores an empty code.
    QString code = languageCode(text);
    if (code.isEmpty()) {
        for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it) {
            if (it.value() == text) {
                code = it.key();
                break;
            }
        }
    }
    m_language = code;
    accept();
}
