#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLocalServer;
class QLocalSocket;

// The hidden top-level window through which a second start of a program wakes
// the first one. Its object name and caption are both the proxy caption
// ("ProxyWidget:" + application name + ".exe").
//
// On Linux the window listens on a local socket named after its caption in
// the user's private runtime directory (the directory of the single-instance
// lock). A peer that connects and sends the line "activate" (at most
// MaxCommandLength bytes are read) makes the target show normally, become the
// active window, rise and take the focus; an active modal window of the
// program then gets the keyboard focus.
class CProxyWidget : public QWidget
{
    Q_OBJECT
public:
    enum { MaxCommandLength = 64 };

    explicit CProxyWidget(const QString& name);
    ~CProxyWidget() override;

    void setTarget(QWidget* target) { m_target = target; }
    QWidget* target() const { return m_target; }

    // Whether this window took the socket of its caption (another running
    // proxy of the same caption keeps it).
    bool isListening() const;
    // Full path of the socket for a caption; empty when the user has no
    // private runtime directory.
    static QString serverPath(const QString& caption);
    // The command a waking peer sends.
    static QByteArray activateCommand();
    // A text made a plain file-name stem: "cv740-" followed by the text with
    // every character other than letters, digits, '_', '-' and '.' replaced
    // by '_', at most 64 characters in all.
    static QString plainStem(const QString& text);

    // Wakes the target (nothing when none is set); true when there was one.
    bool activateTarget();

signals:
    // Emitted after a peer's command woke the target.
    void activated();

private slots:
    void slotNewConnection();
    void slotReadCommand();

private:
    void listen();
    void readCommand(QLocalSocket* socket);

    QPointer<QWidget> m_target;
    QLocalServer* m_server = nullptr;
};
