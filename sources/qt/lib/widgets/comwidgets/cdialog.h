#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QString>

// Framework base of dialogs: the soft disable of CWidget (which here also
// blocks mouse moves), the window icon by name and a colour operation.
class CDialog : public QDialog
{
    Q_OBJECT
public:
    CDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
            Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDialog() override;

    // While input is disabled: consumes mouse button presses, releases,
    // double clicks and moves, and key presses and releases.
    bool eventFilter(QObject* object, QEvent* event) override;

    virtual void setIcon(const QPixmap& pixmap);
    virtual bool isInputEnabled() const { return m_inputEnabled; }
    // The window icon by name, the rule of CWidget::setIcon.
    void setIcon(const QString& name);
    // A palette made from background, with the role Base set to base, on the
    // dialog and every descendant widget.
    virtual void setColors(const QColor& background, const QColor& base);

    // After showing, unless the dialog is a window without dialog border that
    // can be maximised, its maximum size becomes its current size.
    void setVisible(bool visible) override;

public slots:
    // As CWidget::setEnabled.
    virtual void setEnabled(bool enable);

private:
    bool m_inputEnabled = true;
};
