#pragma once
// The editor's undo framework: recorders (processors) keep the data of their own steps, the
// manager keeps only the order of the steps and which processor recorded each.

#include <cstddef>
#include <cstdint>
#include <vector>

// A participant of the history. Participants are members of the window and are never deleted
// through this interface.
class TUndoBase {
public:
    virtual ~TUndoBase() = default;
    virtual bool CanUndo() const = 0;
    virtual bool CanRedo() const = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual bool IsUndoInFocus() { return true; }
    virtual bool IsRedoInFocus() { return true; }
    virtual void FocusUndo() {}
    virtual void FocusRedo() {}
};

// A participant that reports finished steps to a listener (the window's manager).
class TUndoProcessor : public TUndoBase {
public:
    explicit TUndoProcessor(TUndoProcessor* listener = nullptr) : Listener(listener) {}

    // Passes the source on to the listener; overridden by the manager, which records it.
    virtual void Notify(TUndoProcessor* source) { forwardToListener(source); }

    // The base forwarding, callable without virtual dispatch (a stack reporting its own
    // step must never end up in its own override).
    void forwardToListener(TUndoProcessor* source) {
        if (Listener) Listener->Notify(source);
    }

    TUndoProcessor* Listener;
};

// A separator-delimited history of entries of type T. T provides `static T Separator()` and
// `bool IsSeparator() const` (an entry whose first field is zero).
template <class T>
class TUndoStack : public TUndoProcessor {
public:
    static inline const T SeparatorEntry = T::Separator();

    explicit TUndoStack(TUndoProcessor* listener = nullptr) : TUndoProcessor(listener) {
        PushEntry(SeparatorEntry);
    }

    bool CanUndo() const override { return Current != 0 && Entries[Current].IsSeparator(); }
    bool CanRedo() const override {
        return Current + 1 != Entries.size() && Entries[Current].IsSeparator();
    }

    void Clear() {
        Entries.clear();
        Current = 0;
        GroupOpen = false;
        Appended = 0;
        PushEntry(SeparatorEntry);
    }

    // Appends an entry and makes it current; a separator after a separator is dropped. Inside
    // a group the first real entry drops the redo tail first, so a group that records nothing
    // leaves the redo tail (and the manager's matching entry) untouched.
    void PushEntry(const T& e) {
        if (!Entries.empty() && e.IsSeparator() && Entries[Current].IsSeparator()) return;
        if (GroupOpen && !e.IsSeparator()) {
            if (Appended == 0) TruncateRedo();
            ++Appended;
        }
        Entries.push_back(e);
        Current = Entries.size() - 1;
    }

    void TruncateRedo() {
        if (Current + 1 < Entries.size()) Entries.erase(Entries.begin() + Current + 1, Entries.end());
    }

    void BeginGroup() {
        GroupOpen = true;
        Appended = 0;
    }

    void EndGroup() {
        bool recorded = GroupOpen && Appended > 0;
        GroupOpen = false;
        Appended = 0;
        if (!recorded) return;
        forwardToListener(this);
        Current = Entries.size() - 1;
        PushEntry(SeparatorEntry);
    }

    bool IsGroupOpen() const { return GroupOpen; }
    const std::vector<T>& GetEntries() const { return Entries; }
    std::size_t GetCurrent() const { return Current; }

protected:
    // Undoes the step before the current separator, last entry first; current ends on the
    // separator that opens the step.
    template <class F>
    void UndoWalk(F&& action) {
        if (!CanUndo()) return;
        for (;;) {
            --Current;
            if (Entries[Current].IsSeparator()) break;
            action(Entries[Current]);
        }
    }

    // Redoes the step after the current separator in recording order; current ends on the
    // separator that closes the step.
    template <class F>
    void RedoWalk(F&& action) {
        if (!CanRedo()) return;
        for (;;) {
            ++Current;
            if (Entries[Current].IsSeparator()) break;
            action(Entries[Current]);
        }
    }

    // The step the next Undo (Redo) would walk, without moving: index range [first, last].
    template <class F>
    bool ForEachInUndoStep(F&& visit) const {
        if (!CanUndo()) return false;
        for (std::size_t i = Current; i-- > 0;) {
            if (Entries[i].IsSeparator()) break;
            if (!visit(Entries[i])) return false;
        }
        return true;
    }
    template <class F>
    bool ForEachInRedoStep(F&& visit) const {
        if (!CanRedo()) return false;
        for (std::size_t i = Current + 1; i < Entries.size(); ++i) {
            if (Entries[i].IsSeparator()) break;
            if (!visit(Entries[i])) return false;
        }
        return true;
    }

    std::vector<T> Entries;
    std::size_t Current = 0;

private:
    bool GroupOpen = false;
    std::size_t Appended = 0;
};

// The manager's entry: the processor that recorded one step; null is the separator.
struct TUndoManagerOperation {
    TUndoBase* Processor = nullptr;
    static TUndoManagerOperation Separator() { return {}; }
    bool IsSeparator() const { return Processor == nullptr; }
};

// The bar processor's entry: kind 0 separator, 1 bar inserted, 2 bar removed, 3 bar changed.
struct TBarOperation {
    struct Bar {
        uint32_t Position = 0;
        int32_t Number = 0;
        int32_t Beats = 4;
        bool operator==(const Bar&) const = default;
    };
    uint8_t Kind = 0;
    Bar OldBar;
    Bar NewBar;
    static TBarOperation Separator() { return {}; }
    bool IsSeparator() const { return Kind == 0; }
};

// The editor-wide history: each step names the one processor that recorded it.
class TUndoManager : public TUndoStack<TUndoManagerOperation> {
public:
    TUndoManager() : TUndoStack(nullptr) {}

    void Notify(TUndoProcessor* source) override;
    void Undo() override;
    void Redo() override;
    bool IsUndoInFocus() override;
    bool IsRedoInFocus() override;
    void FocusUndo() override;
    void FocusRedo() override;
};
