#include "ParamHandlers.h"

#include "ProtocolWords.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

using namespace ParamCommands;

ParamHandlers::ParamHandlers(QObject* parent, const Widgets& widgets, Hooks hooks)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_address(widgets.address)
    , m_channel(widgets.channel)
    , m_texts(widgets.texts)
    , m_lists(widgets.lists)
{
    // Every field of the table has its widget, of the kind its row says, and no other.
    for (const FieldInfo& info : Fields) {
        const int f = int(info.field);
        Q_ASSERT(info.field == Field::None
                ? !m_lists[f] && !m_texts[f]
                : (info.isList ? m_lists[f] && !m_texts[f] : m_texts[f] && !m_lists[f]));
    }
    Q_ASSERT(m_address && m_channel);

    // The tool cannot talk at 43000, so the module is never told to use it; this also catches
    // the selections that replies make.
    QComboBox* bt = m_lists[int(Field::bt)];
    connect(bt, &QComboBox::currentIndexChanged, this, [bt](int index) {
        if (btPosition(index) != index)
            bt->setCurrentIndex(btPosition(index));
    });

    // What the user types or chooses is theirs, whatever a reply put there before.
    for (int f = 0; f < FieldCount; ++f) {
        auto own = [this, f] { m_fromReply[f] = false; };
        if (QLineEdit* edit = m_texts[f])
            connect(edit, &QLineEdit::textEdited, this, own);
        if (QComboBox* list = m_lists[f]) {
            connect(list, &QComboBox::activated, this, own);
            if (list->lineEdit())
                connect(list->lineEdit(), &QLineEdit::textEdited, this, own);
        }
    }
    connect(m_channel, &QComboBox::currentIndexChanged, this, &ParamHandlers::channelChanged);
    // Another address is another module, whoever changes it (the user, or a detection run).
    connect(m_address, &QLineEdit::textChanged, this, &ParamHandlers::clearReplied);
}

bool ParamHandlers::isChannelField(Field f) const
{
    const QWidget* w = m_texts[int(f)];
    if (!w)
        w = m_lists[int(f)];
    const auto* frame = w ? qobject_cast<const QGroupBox*>(w->parentWidget()) : nullptr;
    return frame && frame->property("highlightCaption").toBool();
}

// A value read for one channel must not stand beside another channel's name.
void ParamHandlers::channelChanged()
{
    for (int f = 0; f < FieldCount; ++f)
        if (m_fromReply[f] && isChannelField(Field(f)))
            clear(Field(f));
}

void ParamHandlers::clearReplied()
{
    for (int f = 0; f < FieldCount; ++f)
        if (m_fromReply[f])
            clear(Field(f));
}

QString ParamHandlers::addressText() const { return m_address->text(); }

int ParamHandlers::channel() const { return m_channel->currentIndex(); }

QString ParamHandlers::text(Field f) const
{
    const QLineEdit* edit = m_texts[int(f)];
    return edit ? edit->text() : QString();
}

int ParamHandlers::selection(Field f) const
{
    const QComboBox* list = m_lists[int(f)];
    if (!list)
        return -1;
    // What an editable list shows is what counts: typed text that is no entry is no selection,
    // and an entry typed in full is that entry.
    if (list->isEditable())
        return list->findText(list->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A rate the module lists but does not support is no choice to send.
    // Judged by the module's own list, not by the text, which depends on the language.
    if (f == Field::bt) {
        const QList<ModuleParams::Item>& rates
            = ModuleParams::items(ModuleParams::param(ModuleParams::Id::Baud));
        const int index = list->currentIndex();
        if (index >= 0 && index < rates.size()
            && rates.at(index).use == ModuleParams::ItemUse::Refused)
            return -1;
    }
    return list->currentIndex();
}

void ParamHandlers::refuse(const Refusal& why) { m_hooks.message(ProtocolWords::refusal(why)); }

void ParamHandlers::clear(Field f)
{
    m_fromReply[int(f)] = false;
    if (QComboBox* list = m_lists[int(f)]) {
        list->setCurrentIndex(-1);
        if (list->isEditable())
            list->clearEditText();
    } else if (QLineEdit* edit = m_texts[int(f)]) {
        edit->setText(QString::fromUtf8(fieldInfo(f).cleared));
    }
}

void ParamHandlers::applyReply(int code, const QByteArray& reply)
{
    const ReplyEffect effect = decodeReply(code, reply);
    switch (effect.kind) {
    case ReplyEffect::None:
        break;
    case ReplyEffect::SetText:
        if (QLineEdit* edit = m_texts[int(effect.field)]) {
            edit->setText(effect.broken ? ProtocolWords::brokenSensor() : effect.text);
            m_fromReply[int(effect.field)] = true;
        }
        break;
    case ReplyEffect::Select:
        if (QComboBox* list = m_lists[int(effect.field)]) {
            m_fromReply[int(effect.field)] = true;
            list->setCurrentIndex(effect.index);
            if (effect.index < 0 && list->isEditable())
                list->clearEditText();
        }
        break;
    case ReplyEffect::ResetDone:
        m_hooks.message(tr("复位成功"));
        break;
    }
}

void ParamHandlers::replyLogged(const QByteArray& reply)
{
    if (const auto code = exceptionCode(reply))
        m_hooks.log(ProtocolWords::exceptionEntry(*code));
}
