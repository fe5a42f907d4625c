/*
 * Adapts QMessageBox to Qt 3 numeric codes and to a box sized from its text. kButtons maps a Qt 3
 * button code, used as the index, to a standard button, and standardButton and buttonCode
 * translate both ways. The shaping constructor adds buttons by code, then shape() sets rich text,
 * computes a centred geometry into m_shaped and colours the box. showEvent applies that geometry
 * again once the base class has handled the show, and exec() converts the result back to a code.
 */
#include "sources/qt/lib/widgets/comwidgets/cmessagebox.h"

#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>

namespace {

// Qt 3 button codes 1..9 and their Qt 5 standard buttons.
const QMessageBox::StandardButton kButtons[] = {
    QMessageBox::NoButton, QMessageBox::Ok,    QMessageBox::Cancel, QMessageBox::Yes,      QMessageBox::No,
    QMessageBox::Abort,    QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::YesToAll, QMessageBox::NoToAll,
};
// Ten entries, so the valid codes are 1 to 9; index 0 holds NoButton.
constexpr int kButtonCount = int(sizeof(kButtons) / sizeof(kButtons[0]));
constexpr int kDefaultFlag = 0x100;
constexpr int kEscapeFlag = 0x200;
// Strips the default and escape flags: 0x101 masks to 1, which is Ok.
constexpr int kCodeMask = 0xff;

QMessageBox::Icon qtIcon(int icon)
{
    switch (icon) {
    case 1: return QMessageBox::Information;
    case 2: return QMessageBox::Warning;
    case 3: return QMessageBox::Critical;
    case 4: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

QScreen* screenOf(QWidget* parent)
{
    QScreen* screen = nullptr;
    if (parent && parent->window()->windowHandle())
        screen = parent->window()->windowHandle()->screen();
    // The screen lookup falls back from the parent window's native handle, to the screen under the
    // parent's top-left corner, to the first screen, and can end up null.
    if (!screen && parent)
        screen = QGuiApplication::screenAt(parent->mapToGlobal(QPoint(0, 0)));
    if (!screen) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        screen = screens.isEmpty() ? nullptr : screens.first();
    }
    return screen;
}

} // namespace

CMessageBox::CMessageBox(QWidget* parent, const char* name)
    : QMessageBox(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

CMessageBox::CMessageBox(const QString& caption, const QString& text, int icon, int button0, int button1,
                         int button2, QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QMessageBox(qtIcon(icon), caption, QString(), QMessageBox::NoButton, parent, flags)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    // Zero or unknown codes add no button; the flags choose the default and escape buttons among
    // those added.
    for (const int code : {button0, button1, button2}) {
        const StandardButton sb = standardButton(code);
        if (sb == NoButton)
            continue;
        QAbstractButton* button = addButton(sb);
        if (code & kDefaultFlag)
            setDefaultButton(qobject_cast<QPushButton*>(button));
        if (code & kEscapeFlag)
            setEscapeButton(button);
    }
    shape(text, parent);
}

CMessageBox::~CMessageBox() = default;

QMessageBox::StandardButton CMessageBox::standardButton(int code)
{
    const int plain = code & kCodeMask;
    if (plain <= 0 || plain >= kButtonCount)
        return NoButton;
    return kButtons[plain];
}

int CMessageBox::buttonCode(int standardButton)
{
    for (int i = 1; i < kButtonCount; ++i) {
        if (kButtons[i] == standardButton)
            return i;
    }
    // A value not in the table answers 0.
    return 0;
}

QColor CMessageBox::defaultColor()
{
    return QColor(236, 233, 216);
}

void CMessageBox::shape(const QString& text, QWidget* parent)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    setTextFormat(Qt::RichText);
    setText(shown);

    QString measured = shown;
    // Tabs become five spaces for measuring only; the shown text keeps them.
    measured.replace(QLatin1Char('\t'), QString(TabWidth, QLatin1Char(' ')));
    const QScreen* screen = screenOf(parent);
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int maxWidth = screenRect.width() * 2 / 3;

    const QFontMetrics metrics(font());
    const QSize whole = metrics.size(Qt::TextSingleLine, measured);
    int widest = 0;
    const QStringList pieces = measured.split(QStringLiteral("<br>"));
    for (const QString& piece : pieces)
        widest = std::max(widest, metrics.size(Qt::TextSingleLine, piece).width());

    const int width = std::min(widest + Margin, maxWidth);
    const int breaks = shown.count(QStringLiteral("<br>"));
    const int wrapWidth = std::max(1, maxWidth - Margin);
    // The line count is the breaks plus one plus the number of wrap widths the whole text's
    // single-line width fills; e.g. a 1920-wide screen gives maxWidth 1280 and wrap width 1190, so
    // one break and a 2000-pixel text make 3 lines, which at 16 pixels each plus 75 gives a height
    // of 123.
    const int height = (breaks + whole.width() / wrapWidth + 1) * whole.height() + ExtraHeight;
    m_shaped = QRect((screenRect.width() - width) / 2, (screenRect.height() - height) / 2, width, height);
    setGeometry(m_shaped);

    QColor color = defaultColor();
    // A parent inheriting CFsmWizard lends its window colour; only widgets that exist at this
    // point are recoloured.
    if (parent && parent->inherits("CFsmWizard"))
        color = parent->palette().color(QPalette::Window);
    setColor(color);
}

void CMessageBox::setIcon(const QString& name)
{
    CIconResource::setWindowIcon(this, name);
}

void CMessageBox::setColor(const QColor& color)
{
    QPalette own = palette();
    own.setColor(QPalette::Window, color);
    QMessageBox::setPalette(own);
    const QList<QWidget*> descendants = findChildren<QWidget*>();
    for (QWidget* w : descendants) {
        QPalette p = w->palette();
        if (qobject_cast<QPushButton*>(w))
            p.setColor(QPalette::Button, color);
        else
            p.setColor(w->backgroundRole(), color);
        w->setPalette(p);
    }
}

int CMessageBox::exec()
{
    const int result = QMessageBox::exec();
    return buttonCode(result);
}

void CMessageBox::showEvent(QShowEvent* event)
{
    // The base handler runs first, so the fixed size and position set below are applied last.
    QMessageBox::showEvent(event);
    if (m_shaped.isNull())
        return;
    // The shaped size, but never smaller than what the layout needs, so no
    // text is cut off.
    QSize size = m_shaped.size();
    if (layout())
        size = size.expandedTo(layout()->totalMinimumSize());
    // The fixed size keeps the box from being resized; the centre is then taken from this final
    // size and uses only the screen's width and height.
    setFixedSize(size);
    const QScreen* screen = screenOf(parentWidget());
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    move((screenRect.width() - size.width()) / 2, (screenRect.height() - size.height()) / 2);
}
