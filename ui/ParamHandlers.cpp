#include "ParamHandlers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

using namespace ParamCommands;

ParamHandlers::ParamHandlers(QWidget* window, Hooks hooks)
    : QObject(window)
    , m_hooks(std::move(hooks))
{
    m_address = window->findChild<QLineEdit*>(QStringLiteral("Slaveaddr"));
    m_channel = window->findChild<QComboBox*>(QStringLiteral("CHx"));
    for (const FieldInfo& info : Fields) {
        if (info.field == Field::None)
            continue;
        const QString name = QString::fromLatin1(info.objectName);
        if (info.isList)
            m_lists[int(info.field)] = window->findChild<QComboBox*>(name);
        else
            m_texts[int(info.field)] = window->findChild<QLineEdit*>(name);
        Q_ASSERT(m_lists[int(info.field)] || m_texts[int(info.field)]);
    }
    Q_ASSERT(m_address && m_channel);

    // The tool cannot talk at 43000, so the module is never told to use it; this also catches
    // the selections that replies make.
    QComboBox* bt = m_lists[int(Field::bt)];
    connect(bt, &QComboBox::currentIndexChanged, this, [bt](int index) {
        if (btPosition(index) != index)
            bt->setCurrentIndex(btPosition(index));
    });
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
    return list->currentIndex();
}

void ParamHandlers::clear(Field f)
{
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
        if (QLineEdit* edit = m_texts[int(effect.field)])
            edit->setText(effect.text);
        break;
    case ReplyEffect::Select:
        if (QComboBox* list = m_lists[int(effect.field)]) {
            list->setCurrentIndex(effect.index);
            if (effect.index < 0 && list->isEditable())
                list->clearEditText();
        }
        break;
    case ReplyEffect::ResetDone:
        m_hooks.message(QStringLiteral("复位成功"));
        break;
    }
}

void ParamHandlers::replyLogged(const QByteArray& reply)
{
    const QString entry = exceptionEntry(reply);
    if (!entry.isEmpty())
        m_hooks.log(entry);
}
