#pragma once

#include <QColor>
#include <QMessageBox>
#include <QRect>
#include <QString>

// The framework's message box. The shaping constructor turns "\r\n" into
// line breaks of a rich text, sizes the box from its text (at most two thirds
// of the screen wide), centres it on the screen and colours it.
//
// Icons and buttons take the codes of the Qt 3 message box (CApplication::
// MessageIcon, MessageButton: 1 Ok, 2 Cancel, 3 Yes, 4 No, 5 Abort, 6 Retry,
// 7 Ignore, 8 YesAll, 9 NoAll, with Default 0x100 and Escape 0x200); exec()
// answers the code of the button chosen.
class CMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    enum { Margin = 90, ExtraHeight = 75, TabWidth = 5 };

    explicit CMessageBox(QWidget* parent = nullptr, const char* name = nullptr);
    CMessageBox(const QString& caption, const QString& text, int icon, int button0, int button1, int button2,
                QWidget* parent = nullptr, const char* name = nullptr, bool modal = true,
                Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    ~CMessageBox() override;

    using QMessageBox::setIcon;
    // The window icon by name, the rule of CWidget::setIcon.
    virtual void setIcon(const QString& name);
    // The colour as background of the box and every descendant widget (push
    // buttons: as button colour).
    virtual void setColor(const QColor& color);

    // Runs the box modally; the Qt 3 code of the button chosen (0 when none).
    int exec() override;

    // The geometry the shaping constructor computed (null for the other
    // constructor). The box is never made smaller than its layout needs.
    QRect shapedGeometry() const { return m_shaped; }

    // The colour of boxes without a wizard parent: RGB 236, 233, 216.
    static QColor defaultColor();
    // Qt 3 button code <-> Qt 5 standard button.
    static StandardButton standardButton(int code);
    static int buttonCode(int standardButton);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void shape(const QString& text, QWidget* parent);

    QRect m_shaped;
};
