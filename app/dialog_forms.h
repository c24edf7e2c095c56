#pragma once
// The long-lived dialogs of the application frame: each is made once and reused, so that what
// it keeps between openings (the quantize check boxes, the option pages) survives.

#include <QPointer>

class QWidget;

// Makes the frame's dialogs, owned by the main window, in the start-up order: MIDI properties,
// text input, note change (transpose, velocity), piece length, options, quantize. A dialog not
// made here is made on its first use.
void CreateDialogForms(QWidget* owner);
// The owner given to CreateDialogForms (null before).
QWidget* DialogOwner();
// Deletes every dialog made so far (tests; the program lets the owner delete them).
void DestroyDialogForms();

// Called by each dialog's accessor with the dialog it just made.
void AdoptDialogForm(QWidget* form);

// The one instance of a dialog class, made on first use with DialogOwner() as its parent.
template <class Form> Form& DialogForm() {
    static QPointer<Form> form;
    if (!form) {
        form = new Form(DialogOwner());
        AdoptDialogForm(form);
    }
    return *form;
}
