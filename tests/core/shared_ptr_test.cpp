// Shared pointers and their stream fields.

#include <gtest/gtest.h>

#include "core/shared_ptr.h"
#include "support/error_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// These tests cover the lifetime rules of TPtr and the stream fields that hold such pointers. The
// leaf constructor and destructor keep this shared counter, so tests that check it first set it to
// zero. A pointer field starts with a type signature and a presence byte; a present object then
// has a kind byte, followed by either its own record or the 4-byte index of an object seen earlier
// in the same stream. The stream's reference table supplies those indexes, and it also holds the
// objects for as long as the stream lives.
int LiveLeaves = 0;

// A small record: one 32-bit value.
struct Leaf : TSerial {
    uint32_t value = 0;
    std::string name = "leaf"; // proves members are destroyed too (ASan would report)
    Leaf() { ++LiveLeaves; }
    Leaf(const Leaf&) = delete;
    ~Leaf() override { --LiveLeaves; }
    void Write(TBaseStream& s) override {
        WriteSignature(s, "Leaf");
        WriteUInt32(s, value);
    }
    void Read(TBaseStream& s) override {
        ReadSignature(s, "Leaf");
        ReadUInt32(s, value);
    }
};

// A record holding two pointer fields, possibly to one object, plus a nested
// record that itself holds a pointer.
struct Pair : TSerial {
    // Write and Read must visit a before b alike, because table indexes follow the order in which
    // objects are met.
    TPtr<Leaf> a, b;
    void Write(TBaseStream& s) override {
        WritePtr(s, a, "Leaf");
        WritePtr(s, b, "Leaf");
    }
    void Read(TBaseStream& s) override {
        ReadPtr(s, a, "Leaf");
        ReadPtr(s, b, "Leaf");
    }
};

// Here the inner record is streamed before the second leaf pointer, so that pointer can refer back
// to a leaf that was first written inside the nested record.
struct Outer : TSerial {
    TPtr<Pair> inner;
    TPtr<Leaf> again;
    void Write(TBaseStream& s) override {
        WritePtr(s, inner, "Pair");
        WritePtr(s, again, "Leaf");
    }
    void Read(TBaseStream& s) override {
        ReadPtr(s, inner, "Pair");
        ReadPtr(s, again, "Leaf");
    }
};

Bytes Sig(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TPtr, CountsSharesAndDestroysThroughTheBase) {
    // The counter is global to the file, so a value left by another test would spoil the checks
    // below.
    LiveLeaves = 0;
    {
        TPtr<Leaf> p;
        EXPECT_TRUE(p.IsNull());
        EXPECT_EQ(p.UseCount(), 0);
        p.Create();
        EXPECT_EQ(LiveLeaves, 1);
        // Destruction later runs through this base-typed pointer, so the leaf's own destructor
        // must be reached virtually for the counter to drop.
        TPtr<TSerial> base = p; // upcast shares object and count
        EXPECT_EQ(p.UseCount(), 2);
        EXPECT_TRUE(base == p);
        EXPECT_EQ(base.get(), static_cast<TSerial*>(p.get()));

        // Releasing the old object before taking the new one would destroy the leaf here if p were
        // its last holder.
        p = p; // self-assignment keeps the object
        TPtr<Leaf> same = p;
        p = same; // assignment from another holder of the same object
        EXPECT_EQ(LiveLeaves, 1);
        // The three holders are p, base and same; the two assignments added none.
        EXPECT_EQ(p.UseCount(), 3);

        TPtr<Leaf> other;
        other.Create();
        EXPECT_FALSE(other == p);
        // Two leaves are alive before this line. The one that other held loses its last holder,
        // and the count returns to 1.
        other = p; // the second leaf dies
        EXPECT_EQ(LiveLeaves, 1);

        p.Release();
        EXPECT_TRUE(p.IsNull());
        same.Release();
        other.Release();
        EXPECT_EQ(LiveLeaves, 1); // still held by the base pointer
        EXPECT_TRUE(base.DynamicCast<Leaf>());
        base.Release();
        // Reaching zero also shows that the DynamicCast above left no extra holder behind.
        EXPECT_EQ(LiveLeaves, 0);
    }
}

TEST(PtrField, NullAndPresentLayouts) {
    Pair pair;
    pair.a.Create();
    pair.a->value = 0x01020304;
    Bytes out;
    {
        TMemStream s(out);
        pair.Write(s);
    }
    // a: signature, present, new object, its record; b: signature, null.
    EXPECT_EQ(out,
              Cat({Sig("TPtr<Leaf>"), {0, 0}, Sig("Leaf"), {1, 2, 3, 4}, Sig("TPtr<Leaf>"), {1}}));

    // Reading a null field into a non-null pointer releases the old object.
    Pair back;
    // Giving b an object first makes the null check below meaningful, since a default pointer
    // would be null without any read.
    back.b.Create();
    TMemStream s(out);
    back.Read(s);
    EXPECT_TRUE(back.b.IsNull());
    ASSERT_TRUE(back.a);
    EXPECT_EQ(back.a->value, 0x01020304u);
}

TEST(PtrField, OneObjectTwiceIsABackReference) {
    LiveLeaves = 0;
    Bytes out;
    {
        Pair pair;
        pair.a.Create();
        pair.a->value = 7;
        pair.b = pair.a;
        TMemStream s(out);
        pair.Write(s);
    }
    // The second field reads as present (0), back-reference (1), index 0. The leaf's record is not
    // repeated, so the value 7 appears once.
    EXPECT_EQ(out, Cat({Sig("TPtr<Leaf>"),
                        {0, 0},
                        Sig("Leaf"),
                        {0, 0, 0, 7},
                        Sig("TPtr<Leaf>"),
                        {0, 1, 0, 0, 0, 0}}));
    // Declared outside the stream's scope so that the count can be checked both with the table
    // alive and after it is gone.
    Pair back;
    {
        TMemStream s(out);
        back.Read(s);
        EXPECT_EQ(back.a.UseCount(), 3); // the stream's table holds it too
    }
    EXPECT_TRUE(back.a == back.b);
    // With the stream destroyed, a and b are the remaining holders. The written pair died with its
    // own block, which leaves one leaf alive.
    EXPECT_EQ(back.a.UseCount(), 2);
    EXPECT_EQ(LiveLeaves, 1);
}

TEST(PtrField, BackReferenceAfterNestedObjectsResolvesToTheSameObject) {
    Outer outer;
    outer.inner.Create();
    outer.inner->a.Create();
    outer.inner->a->value = 1;
    outer.inner->b.Create();
    outer.inner->b->value = 2;
    // The outer object takes its index before the leaves nested in its record, which puts b at 2.
    // Numbering objects only once their records were complete would give other indexes and break
    // the reference.
    outer.again = outer.inner->b; // table: inner 0, a 1, b 2
    Bytes out;
    {
        TMemStream s(out);
        outer.Write(s);
    }
    // The check looks at the end of the output, where the final field must be a reference with
    // index 2 and not a third leaf record.
    const Bytes tail = Cat({Sig("TPtr<Leaf>"), {0, 1, 0, 0, 0, 2}});
    ASSERT_GE(out.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - static_cast<long>(tail.size())));

    Outer back;
    TMemStream s(out);
    back.Read(s);
    // Pointer equality is the point here: a second leaf with an equal value would pass the value
    // check but not this one.
    EXPECT_TRUE(back.again == back.inner->b);
    EXPECT_EQ(back.again->value, 2u);
}

TEST(PtrField, FailuresGiveTheirTexts) {
    // One object under two type texts.
    {
        TPtr<Leaf> leaf;
        leaf.Create();
        Bytes out;
        TMemStream s(out);
        WritePtr(s, leaf, "Leaf");
        // The table remembers the type text along with the object, so the second write finds the
        // leaf already registered as "Leaf" and refuses the other name.
        EXPECT_EQ(ErrorOf([&] { WritePtr(s, leaf, "Other"); }), "Signature mismatch.");
    }
    // A back-reference past a 3-entry table, and one to an entry of another type.
    Bytes three = Cat({Sig("TPtr<Leaf>"),
                       {0, 0},
                       Sig("Leaf"),
                       {0, 0, 0, 1},
                       Sig("TPtr<Leaf>"),
                       {0, 0},
                       Sig("Leaf"),
                       {0, 0, 0, 2},
                       Sig("TPtr<Leaf>"),
                       {0, 0},
                       Sig("Leaf"),
                       {0, 0, 0, 3}});
    // The cases are, in order: index 7 in a table of 3, index 1 naming a leaf where a pair is
    // wanted, a reference without its index bytes, a signature cut short, and a pair's field read
    // as a leaf.
    struct Case {
        Bytes field;
        std::string type, text;
    } cases[] = {
        {Cat({Sig("TPtr<Leaf>"), {0, 1, 0, 0, 0, 7}}), "Leaf", "Reference not found."},
        {Cat({Sig("TPtr<Pair>"), {0, 1, 0, 0, 0, 1}}), "Pair", "Signature mismatch."},
        {Cat({Sig("TPtr<Pair>"), {0, 1}}), "Pair", "Can't read byte from stream."},
        {Cat({Sig("TPtr<Lea")}), "Leaf", "Can't read byte from stream."},
        {Cat({Sig("TPtr<Pair>"), {0, 0}}), "Leaf", "Unknown data format signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Three valid fields come first, so the damaged one meets a table that already has entries
        // 0 to 2.
        Bytes data = Cat({three, c.field});
        TMemStream s(data);
        TPtr<Leaf> leaf;
        // The same pointer is reused for the three reads; the earlier leaves stay alive through
        // the table.
        for (int i = 0; i < 3; ++i)
            ReadPtr(s, leaf, "Leaf");
        ASSERT_EQ(s.RefTable().size(), 3u);
        TPtr<Pair> pair;
        // The static pointer type has to match the type text, so the case's type picks which
        // pointer does the read.
        std::string text = c.type == "Pair" ? ErrorOf([&] { ReadPtr(s, pair, "Pair"); })
                                            : ErrorOf([&] { ReadPtr(s, leaf, "Leaf"); });
        EXPECT_EQ(text, c.text);
    }
}

TEST(PtrField, AnyNonZeroPresenceOrKindByteCounts) {
    // presence 5 = null; kind 9 = back-reference to entry 0
    Bytes data = Cat({Sig("TPtr<Leaf>"),
                      {0, 0},
                      Sig("Leaf"),
                      {0, 0, 0, 4},
                      Sig("TPtr<Leaf>"),
                      {5},
                      Sig("TPtr<Leaf>"),
                      {0, 9, 0, 0, 0, 0}});
    TMemStream s(data);
    TPtr<Leaf> first, second, third;
    // An object is created up front so that the null result must come from the presence byte 5.
    second.Create();
    ReadPtr(s, first, "Leaf");
    ReadPtr(s, second, "Leaf");
    ReadPtr(s, third, "Leaf");
    EXPECT_TRUE(second.IsNull());
    EXPECT_TRUE(third == first);
}

TEST(PtrField, DamagedBodyLeavesThePointerAndTheTableAsTheyWere) {
    LiveLeaves = 0;
    // The leaf's value needs four bytes and gets two, so the failure comes after a new object was
    // begun.
    Bytes data = Cat({Sig("TPtr<Leaf>"), {0, 0}, Sig("Leaf"), {0, 0}}); // body cut short
    TMemStream s(data);
    TPtr<Leaf> keep;
    keep.Create();
    keep->value = 99;
    EXPECT_EQ(ErrorOf([&] { ReadPtr(s, keep, "Leaf"); }), "Can't read byte from stream.");
    EXPECT_EQ(keep->value, 99u);
    EXPECT_TRUE(s.RefTable().empty());
    // One live leaf means that the half-read object was destroyed and that keep still holds its
    // old one.
    EXPECT_EQ(LiveLeaves, 1);
}

} // namespace
