/*
 * Gives list parameters a combo box and leaves other cells to the base class's editor. The view
 * calls createEditor(), then setEditorData(), and setModelData() when the edit is committed. Each
 * combo entry carries its item's code as data, and that code, not the text, is what passes to and
 * from the model under EditRole.
 */
#include "ModuleCellDelegate.h"

#include "ModuleTableModel.h"
#include "ProtocolWords.h"

#include <QComboBox>
#include <QLineEdit>

using namespace ModuleParams;

namespace {

// Null for a parameter that is no list, and also when the index belongs to another model class,
// such as a proxy; the standard editor is used then.
const Param* listParam(const QModelIndex& index)
{
    const auto* m = qobject_cast<const ModuleTableModel*>(index.model());
    if (!m)
        return nullptr;
    const Param& p = m->param(index.column());
    return p.form == Form::List ? &p : nullptr;
}

} // namespace

QWidget* ModuleCellDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Param* p = listParam(index);
    if (!p)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    for (const Item& item : items(*p))
        if (item.use == ItemUse::Usable)
            box->addItem(ProtocolWords::itemText(item), int(item.code));
    return box;
}

void ModuleCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // findData() gives -1 when the cell has no value or holds a code the box does not offer.
        // The box then shows no selection, and setModelData() writes nothing unless the user picks
        // an entry.
        box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ModuleCellDelegate::setModelData(
    QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        if (box->currentIndex() >= 0)
            model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, line->text(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
