#pragma once

#include "protocol/ParamCommands.h"

#include <QObject>
#include <array>
#include <functional>

class QComboBox;
class QLineEdit;

// The parameter frames' widgets as the command table sees them: reads and clears the fields,
// selects list entries from replies, and hands requests, messages and monitor entries to the
// window. Also keeps the module baud list off "43000", whoever selects it, and clears the values
// that replies put into the channel's frames when another channel is chosen, and all of them
// when another station address is typed.
class ParamHandlers : public QObject, public ParamCommands::View {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(int)> setPending; // PendingCmd
        std::function<void(const QString&)> send; // SendCmdText
        std::function<void(const QString&)> message; // a message box without icon
        std::function<void(const QString&)> log; // a monitor entry
    };

    static constexpr int FieldCount
        = int(sizeof(ParamCommands::Fields) / sizeof(ParamCommands::Fields[0]));

    // The window's widgets the command table reads and fills: for each field of the table its
    // text box or its list (as its FieldInfo says), the station address and the channel.
    struct Widgets {
        QLineEdit* address = nullptr;
        QComboBox* channel = nullptr;
        std::array<QLineEdit*, FieldCount> texts {};
        std::array<QComboBox*, FieldCount> lists {};
        void set(ParamCommands::Field f, QLineEdit* edit) { texts[int(f)] = edit; }
        void set(ParamCommands::Field f, QComboBox* list) { lists[int(f)] = list; }
    };

    // The widgets outlive this object, a child of parent.
    ParamHandlers(QObject* parent, const Widgets& widgets, Hooks hooks);

    void runCommand(ParamCommands::Cmd id) { ParamCommands::run(id, *this); }
    // Puts a checked reply into the field its code names.
    void applyReply(int code, const QByteArray& reply);
    // After the reply's own monitor entry: names the exception of an exception reply.
    void replyLogged(const QByteArray& reply);
    // Clears every field whose text a reply put there, whatever frame it sits in: the values
    // belong to a module that is no longer the one on the line. What the user typed stays.
    void clearReplied();

    QString addressText() const override;
    int channel() const override;
    QString text(ParamCommands::Field f) const override;
    int selection(ParamCommands::Field f) const override;
    void clear(ParamCommands::Field f) override;
    void setPending(int code) override { m_hooks.setPending(code); }
    void refuse(const ParamCommands::Refusal& why) override;
    void send(const QString& frameText) override { m_hooks.send(frameText); }

private:
    // Fields of the frames that belong to the selected channel (their caption is highlighted).
    bool isChannelField(ParamCommands::Field f) const;
    void channelChanged();

    Hooks m_hooks;
    QLineEdit* m_address = nullptr;
    QComboBox* m_channel = nullptr;
    std::array<QLineEdit*, FieldCount> m_texts {};
    std::array<QComboBox*, FieldCount> m_lists {};
    // Whether a field shows what a reply put there (not what the user typed or chose).
    std::array<bool, FieldCount> m_fromReply {};
};
