/*
 * Keeps the owner and a list of the dialogs made so far, both as QPointer, so a dialog deleted by
 * its parent reads as null instead of dangling.
 */
#include "app/dialog_forms.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/input_string_dialog.h"
#include "app/midi_properties_dialog.h"
#include "app/options_dialog.h"
#include "app/piece_length_dialog.h"
#include "app/quantize_dialog.h"
#include "app/transpose_dialog.h"

namespace {

QPointer<QWidget>& Owner() {
    static QPointer<QWidget> owner;
    return owner;
}

std::vector<QPointer<QWidget>>& Forms() {
    static std::vector<QPointer<QWidget>> forms;
    return forms;
}

} // namespace

void AdoptDialogForm(QWidget* form) {
    auto& forms = Forms();
    // Drops entries whose dialog has gone, so remaking dialogs does not grow the list.
    forms.erase(
        std::remove_if(forms.begin(), forms.end(), [](const QPointer<QWidget>& p) { return !p; }),
        forms.end());
    forms.emplace_back(form);
}

QWidget* DialogOwner() {
    return Owner();
}

void CreateDialogForms(QWidget* owner) {
    // Must come first, since DialogForm takes its parent from here.
    Owner() = owner;
    DialogForm<TMidiPropertyForm>();
    DialogForm<TInputStringForm>();
    DialogForm<TNotePropertyForm>();
    DialogForm<TEditLengthForm>();
    DialogForm<TSOptions>();
    DialogForm<TQuantizeForm>();
}

void DestroyDialogForms() {
    // Deleting also clears DialogForm's own pointer, so the next use makes a new dialog.
    for (QPointer<QWidget>& form : Forms())
        delete form.data();
    Forms().clear();
}
