/*
 * Implements the console tree node. dispatch cuts a line into words, hands the rest to the child
 * named by the first word or handles the built-in help and navigation words, and returns a
 * ConsoleResult code. Output, variables and group navigation are passed up through consoleParent;
 * with no console parent they do nothing or give an empty string. The hex dump helpers build fixed
 * 16-byte lines and send them through output. group and command build the tree, parenting each new
 * node to the root.
 */
#include "service/console/cconsoleobject.h"

#include "service/console/cconsolecommand.h"
#include "sources/qt/lib/kernel/ctagtoken.h"

namespace {

const int HexDumpWidth = 16;

// Digit value 0 to 15, either case; -1 for any other character.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A help line "%1: %2\n" with the name left-aligned in a field of 16.
QString helpLine(const QString& name, const QString& text)
{
    return name.leftJustified(16, QLatin1Char(' ')) + QLatin1String(": ") + text
           + QLatin1Char('\n');
}

} // namespace

CConsoleObject::CConsoleObject(QObject* parent, const char* name)
    : CPropertyObject(parent, name)
    , m_prompt(QStringLiteral(">"))
{
}

// The children go before the Qt parent's own clean-up runs, so nothing is
// deleted twice: a deleted child leaves its Qt parent's list.
CConsoleObject::~CConsoleObject()
{
    // Iterates a copy and empties the map first, so any code reached while a child is deleted
    // finds no children here; a child already gone is a null pointer, and deleting it does
    // nothing.
    const QMap<QString, QPointer<CConsoleObject>> children = m_children;
    m_children.clear();
    for (const QPointer<CConsoleObject>& child : children)
        delete child.data();
}

int CConsoleObject::notifyChildren()
{
    // Walks a copy, so a child that changes this map meanwhile doesn't disturb the loop.
    const QMap<QString, QPointer<CConsoleObject>> children = m_children;
    for (const QPointer<CConsoleObject>& child : children) {
        if (child)
            child->notifyChildren();
    }
    return 0;
}

int CConsoleObject::execute(const QString& line)
{
    return dispatch(line, true);
}

QList<CTag> CConsoleObject::words(const QString& line)
{
    QList<CTag> result;
    CTagToken token(line);
    while (token.hasMoreTokens()) {
        const QString before = token.rest();
        result.append(token.nextTag());
        if (token.rest() == before) // a scanner that cannot move on ends the line
            break;
    }
    return result;
}

QString CConsoleObject::joinWords(const QList<CTag>& words, int first)
{
    QStringList texts;
    for (int i = first; i < words.size(); ++i)
        texts.append(words.at(i).toString());
    return texts.join(QLatin1Char(' '));
}

int CConsoleObject::dispatch(const QString& line, bool navigationWords)
{
    const QList<CTag> list = words(line);
    // No words at all means the node itself was reached, reported as 7.
    if (list.isEmpty())
        return eConsoleGroupSelected;

    const QString first = list.first().toString();
    // Children come before every built-in word, so a child named "help" or ".." hides it; for "env
    // get var=x" the child "env" executes "get var=x".
    if (CConsoleObject* child = findCommand(first))
        return child->execute(joinWords(list, 1));

    if (first == QLatin1String("help") || first == QLatin1String("?")) {
        if (list.size() == 1) {
            printHelpListing();
            // With no children the listing is still printed but 1 is returned, so a plain command
            // then goes on to treat "help" as one of its own words.
            return m_children.isEmpty() ? eConsoleUnknownWord : eConsoleOk;
        }
        // Only the second word is looked up and any further words are ignored; a name that is no
        // child gives 5.
        CConsoleObject* child = findCommand(list.at(1).toString());
        if (!child)
            return eConsoleUnknownCommand;
        if (CConsoleCommand* command = qobject_cast<CConsoleCommand*>(child))
            command->printHelp(true);
        return eConsoleOk;
    }
    if (navigationWords && first == QLatin1String("..")) {
        leaveGroup();
        output(QStringLiteral("\n"));
        return eConsoleOk;
    }
    if (navigationWords && first == QLatin1String("exit")) {
        output(QStringLiteral("\n"));
        return eConsoleOk;
    }
    return eConsoleUnknownWord;
}

void CConsoleObject::printHelpListing()
{
    QList<CConsoleCommand*> commands;
    QList<CConsoleObject*> groups;
    int nonGroups = 0;
    for (const QPointer<CConsoleObject>& child : qAsConst(m_children)) {
        if (!child)
            continue;
        CConsoleCommand* command = qobject_cast<CConsoleCommand*>(child.data());
        if (command && command->isGroup()) {
            groups.append(child.data());
            continue;
        }
        ++nonGroups;
        if (command) // a plain node counts as a command but has no help line
            commands.append(command);
    }

    // The root always prints the command block with its built-in words, even when it has no plain
    // commands.
    const bool root = consoleParent() == nullptr;
    if (nonGroups > 0 || root) {
        output(QStringLiteral("\nFollowing commands are available :\n\n"));
        if (root) {
            const QString help = QStringLiteral("Display this help information.");
            output(helpLine(QStringLiteral("help"), help));
            output(helpLine(QStringLiteral("?"), help));
            output(helpLine(QStringLiteral("exit"), QStringLiteral("Exits this shell.")));
            output(helpLine(QStringLiteral(".."), QStringLiteral("Exits group selection")));
        }
        for (CConsoleCommand* command : qAsConst(commands))
            command->printHelp(false);
    }

    if (!groups.isEmpty()) {
        output(QStringLiteral("\nFollowing command groups are available :\n\n"));
        QString text;
        int count = 0;
        for (CConsoleObject* group : qAsConst(groups)) {
            ++count;
            // Group names go five to a line in 15-wide fields; 7 groups give a line of 5 names and
            // a line of 2, each ending in a line break.
            text += group->objectName().leftJustified(15, QLatin1Char(' '));
            text += (count % 5 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        }
        text += QLatin1Char('\n');
        output(text);
    }

    output(QStringLiteral("\n"));
}

void CConsoleObject::setPrompt(const QString& prompt)
{
    m_prompt = prompt;
}

QString CConsoleObject::prompt() const
{
    return m_prompt;
}

void CConsoleObject::hexDumpOffsets(ushort startOffset, const uchar* data, uint length,
                                    uint groupSize)
{
    if (length == 0 || !data)
        return;
    ushort offset = startOffset;
    // 40 bytes make lines of 16, 16 and 8 bytes; from start 0 with groupSize 1 they are labelled
    // 0x0000, 0x0010 and 0x0020, with groupSize 2 0x0000, 0x0008 and 0x0010.
    for (uint done = 0; done < length; done += HexDumpWidth)
        hexDumpLineOffset(offset, data + done, qMin<uint>(HexDumpWidth, length - done), groupSize);
}

void CConsoleObject::hexDump(const QString& label, const uchar* data, uint length,
                             uint groupSize)
{
    if (!data)
        return;
    for (uint done = 0; done < length; done += HexDumpWidth)
        hexDumpLine(label, data + done, qMin<uint>(HexDumpWidth, length - done), groupSize);
}

uchar CConsoleObject::parseHexByte(const QString& text) const
{
    // For example "3F" gives 0x3F; "00" and any invalid text both give 0, so the result alone
    // can't tell them apart.
    if (text.length() != 2)
        return 0;
    const int high = hexDigit(text.at(0));
    const int low = hexDigit(text.at(1));
    if (high < 0 || low < 0)
        return 0;
    return uchar((high << 4) | low);
}

ushort CConsoleObject::parseHexWord(const QString& text) const
{
    if (text.length() != 4)
        return 0;
    // Each half is parsed on its own, so "12AB" gives 0x12AB but "12ZZ" gives 0x1200.
    return ushort((parseHexByte(text.left(2)) << 8) | parseHexByte(text.right(2)));
}

void CConsoleObject::output(const QString& text)
{
    // Forwarded one step to the console parent; a node without one writes nothing.
    if (CConsoleObject* parent = consoleParent())
        parent->output(text);
}

QString CConsoleObject::envVariable(const QString& name) const
{
    if (CConsoleObject* parent = consoleParent())
        return parent->envVariable(name);
    return QString();
}

void CConsoleObject::setEnvVariable(const QString& name, const QString& value)
{
    if (CConsoleObject* parent = consoleParent())
        parent->setEnvVariable(name, value);
}

void CConsoleObject::addCommand(const QString& name, CConsoleObject* child)
{
    if (!child || child == this)
        return;
    child->setObjectName(name);
    m_children.insert(name, child);
}

CConsoleObject* CConsoleObject::findCommand(const QString& name) const
{
    return m_children.value(name).data();
}

void CConsoleObject::removeCommand(const QString& name)
{
    // take removes the entry first; a missing name deletes null, which does nothing.
    QPointer<CConsoleObject> child = m_children.take(name);
    delete child.data();
}

void CConsoleObject::hexDumpLineOffset(ushort& offset, const uchar* data, uint length,
                                       uint groupSize)
{
    // Kept at least 1 so the offset step below never divides by zero.
    if (groupSize < 1)
        groupSize = 1;
    // Offset 0x1a becomes "  1a", then "001a", and the label "0x001a".
    QString label = QString::number(offset, 16).rightJustified(4, QLatin1Char(' '));
    label.replace(QLatin1Char(' '), QLatin1Char('0'));
    hexDumpLine(QLatin1String("0x") + label, data, length, groupSize);
    // The step is a full line's even after a short last line, and the ushort arithmetic wraps past
    // 0xffff.
    offset = ushort(offset + HexDumpWidth / groupSize);
}

void CConsoleObject::hexDumpLine(const QString& label, const uchar* data, uint length,
                                 uint groupSize)
{
    const QString text = hexDumpText(label, data, length, groupSize);
    // Two more than the label covers the ": " after it, so the label part and the data part go out
    // as two separate writes.
    const int split = label.length() + 2;
    output(text.left(split));
    output(text.mid(split));
}

// "label: " then the hex part (two upper-case digits per byte, a blank after
// every groupSize bytes, two blanks per missing byte) and the character part
// (the byte, or '.' outside 0x20..0x7f; a blank per missing byte) between bars.
// The group size is at least 1 and a line holds at most 16 bytes.
QString CConsoleObject::hexDumpText(const QString& label, const uchar* data, uint length,
                                    uint groupSize)
{
    static const char digits[] = "0123456789ABCDEF";
    if (groupSize < 1)
        groupSize = 1;
    if (!data)
        length = 0;
    if (length > uint(HexDumpWidth))
        length = HexDumpWidth;

    QString hex;
    QString chars;
    // All 16 positions are always written, so short lines keep the bars aligned: bytes 0x41 and
    // 0x0a with groupSize 1 give "41 0A " then 14 runs of three blanks, and "A." plus 14 blanks
    // between the bars.
    for (uint i = 0; i < uint(HexDumpWidth); ++i) {
        if (i < length) {
            const uchar byte = data[i];
            hex += QLatin1Char(digits[byte >> 4]);
            hex += QLatin1Char(digits[byte & 0x0f]);
            chars += (byte < 0x20 || byte >= 0x80) ? QLatin1Char('.') : QLatin1Char(char(byte));
        } else {
            hex += QLatin1String("  ");
            chars += QLatin1Char(' ');
        }
        if ((i + 1) % groupSize == 0)
            hex += QLatin1Char(' ');
    }
    return label + QLatin1String(": ") + hex + QLatin1Char('|') + chars + QLatin1String("|\n");
}

void CConsoleObject::enterGroup(const QString& name)
{
    if (CConsoleObject* parent = consoleParent())
        parent->enterGroup(name);
}

void CConsoleObject::setGroupPath(const QString& path)
{
    if (CConsoleObject* parent = consoleParent())
        parent->setGroupPath(path);
}

void CConsoleObject::leaveGroup()
{
    if (CConsoleObject* parent = consoleParent())
        parent->leaveGroup();
}

QString CConsoleObject::groupPath() const
{
    if (CConsoleObject* parent = consoleParent())
        return parent->groupPath();
    return QString();
}

CConsoleObject* CConsoleObject::consoleParent() const
{
    return qobject_cast<CConsoleObject*>(parent());
}

CConsoleObject* CConsoleObject::consoleRoot()
{
    CConsoleObject* node = this;
    while (CConsoleObject* parent = node->consoleParent())
        node = parent;
    return node;
}

CConsoleCommand* CConsoleObject::group(const QString& name, const QString& description)
{
    CConsoleCommand* existing = qobject_cast<CConsoleCommand*>(findCommand(name));
    // A non-group command of that name doesn't stop this: the new group replaces it in the map,
    // and the old node stays owned by its Qt parent.
    if (existing && existing->isGroup())
        return existing;
    // The root, not this node, becomes the Qt parent, so output and variables reach the root in
    // one step at any depth.
    CConsoleCommand* node = new CConsoleCommand(description, consoleRoot());
    node->setGroup(true);
    addCommand(name, node);
    return node;
}

CConsoleCommand* CConsoleObject::command(const QString& name, const QString& description,
                                         std::initializer_list<CCommandParameter::Decl> parameters,
                                         Body body, bool rawArguments)
{
    CConsoleCommand* node = new CConsoleCommand(description, consoleRoot());
    for (const CCommandParameter::Decl& p : parameters)
        node->addParameter(p.name, p.syntax, p.description, p.need == CCommandParameter::Mandatory);
    node->setBody(std::move(body), rawArguments);
    addCommand(name, node);
    return node;
}
