// The export's bytes are pinned: generated pieces of every kind of note and bar layout, and the
// files of the outside corpus when it is present, export to exactly the bytes they gave before
// (a digest and the size of each file). A change that makes the export faster must leave them
// all alone; one that means to change what is written updates the table below and says why.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "core/serial.h"
#include "midi/midi_export.h"
#include "midi/midi_import.h"
#include "support/failing_parts.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Export(const TNotes& notes, uint8_t pad) {
    TLNotes list(notes);
    std::vector<uint8_t> bytes;
    TMemStream stream(bytes);
    WriteStandardMidiFile(list, stream, pad);
    return bytes;
}

// 64-bit FNV-1a and the size, as text.
std::string Digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3u;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%016" PRIx64 " %zu", h, bytes.size());
    return text;
}

// Random notes of every kind the export meets: all tracks (0 and those above 127 among them),
// channels 0..17, keys over the whole byte, programs with 255 (none), muted and marked notes,
// notes of one key overlapping, many notes starting and ending at one sample, levels of every
// size. Raw generator output only, one call a statement, so the piece is the same with every
// standard library and compiler.
void FillNotes(TNotes& notes, unsigned seed, int count, uint32_t spread) {
    std::mt19937 random(seed);
    uint32_t t = 0;
    for (int i = 0; i < count; ++i) {
        if (random() % 3 != 0) t += random() % spread; // a third start with the one before
        const uint32_t length = random() % 5 == 0 ? 1 + random() % 40 : 100 + random() % 60000;
        const uint8_t key =
            static_cast<uint8_t>(random() % 8 == 0 ? random() % 256 : 20 + random() % 60);
        int32_t level = -static_cast<int32_t>(random() % 5000);
        if (random() % 50 == 0) level += 3000;
        const uint8_t program = static_cast<uint8_t>(random() % 6 == 0 ? 255 : random() % 12);
        const uint8_t track =
            static_cast<uint8_t>(random() % 7 == 0 ? random() % 256 : random() % 6);
        const uint8_t channel =
            static_cast<uint8_t>(random() % 20 == 0 ? random() % 18 : 1 + random() % 4);
        TNote* n = notes.AddNote(t, t + length, key, level, program, track, channel);
        switch (random() % 25) {
        case 0:
            n->ClearFlags(TNoteFlags::Sound);
            break;
        case 1:
            n->SetFlags(TNoteFlags::MarkA);
            break;
        case 2:
            n->SetFlags(TNoteFlags::MarkB);
            break;
        default:
            break;
        }
    }
    if (notes.Tracks.size() < 10) notes.Tracks.resize(10);
    notes.Tracks[3].Name = "Third";
    notes.Tracks[9].Name = std::string(200, 'n');
    notes.Copyright = "(c) generated";
}

// Bar lines whose lengths wander, jump and repeat, with a short first bar and long gaps.
void FillBars(TNotes& notes, unsigned seed, uint32_t until) {
    std::mt19937 random(seed);
    uint32_t p = 0;
    notes.Bars.AddBar(p, 4);
    p += 6000; // a short first bar
    while (p < until) {
        notes.Bars.AddBar(p, 4);
        switch (random() % 6) {
        case 0:
            p += 44100;
            break;
        case 1:
            p += 44100 + random() % 900;
            break;
        case 2:
            p += 20000 + random() % 70000;
            break;
        case 3:
            p += 300000;
            break; // filled with bars of the song's length
        default:
            p += 30000 + random() % 2000;
            break;
        }
    }
}

struct TPiece {
    const char* Name;
    double Tempo;
    uint8_t Numerator, Exponent;
    int Count;
    uint32_t Spread;
    bool Bars;
};

const TPiece Pieces[] = {
    {"fixed tempo", 120.0, 4, 2, 20000, 400, false},
    {"fixed odd tempo, dense", 97.3, 3, 3, 30000, 40, false},
    {"bar tempo 4/4", 120.0, 4, 2, 20000, 400, true},
    {"bar tempo 7/8, dense", 133.0, 7, 3, 30000, 40, true},
    {"bar tempo 2/2, sparse", 60.0, 2, 1, 3000, 20000, true},
    // Several ticks to a millisecond, which read back alike; and gaps of many thousand ticks.
    {"fixed fast tempo", 2000.0, 4, 2, 20000, 400, false},
    {"fixed tempo, long gaps", 120.0, 4, 2, 3000, 2000000, false},
    {"bar tempo 4/4, fast song tempo", 1500.0, 4, 2, 20000, 400, true},
    {"bar tempo 3/4, long gaps", 120.0, 3, 2, 3000, 2000000, true},
};

// What the export wrote for each piece and short-first-bar choice, before it was made faster.
const std::map<std::string, std::string> PieceDigests = {
    {"fixed tempo, merged", "d9071d4b8e7dd32b 175638"},
    {"fixed tempo, padded", "d9071d4b8e7dd32b 175638"},
    {"fixed odd tempo, dense, merged", "b86410d0105d5865 259195"},
    {"fixed odd tempo, dense, padded", "b86410d0105d5865 259195"},
    {"bar tempo 4/4, merged", "a2c260db1a877e99 175823"},
    {"bar tempo 4/4, padded", "88fe15d47e9f5310 175851"},
    {"bar tempo 7/8, dense, merged", "99e095eb140cc589 259863"},
    {"bar tempo 7/8, dense, padded", "d330879fc1a20d76 259958"},
    {"bar tempo 2/2, sparse, merged", "29602b5334123d94 32923"},
    {"bar tempo 2/2, sparse, padded", "5a5c61aa560ca881 32921"},
    {"fixed fast tempo, merged", "90bc37cae150870c 186304"},
    {"fixed fast tempo, padded", "90bc37cae150870c 186304"},
    {"fixed tempo, long gaps, merged", "5f986cd10adddfaa 34229"},
    {"fixed tempo, long gaps, padded", "5f986cd10adddfaa 34229"},
    {"bar tempo 4/4, fast song tempo, merged", "491e0dc939cbded8 176561"},
    {"bar tempo 4/4, fast song tempo, padded", "491e0dc939cbded8 176561"},
    {"bar tempo 3/4, long gaps, merged", "6557343d655b9db4 228356"},
    {"bar tempo 3/4, long gaps, padded", "a93e7a63c8dd2fd7 228398"},
};

// What it wrote for the corpus files (those that open), by their names (CorpusName).
const std::map<std::string, std::string> CorpusDigests = {
    {"large/BlackHawk_580_BlackHawk_T5ah0u8e.mid", "dedcdb0238619587 4093782"},
    {"large/Black_MIDI_Team_-_Undertale_-_Battle_Against_a_True_Heroi.mid",
     "af449b7829ec8c69 801042"},
    {"large/Impossible_Piano_-_TH10_-_Native_Faith.mid", "e2c9a0a03c1c8450 1777309"},
    {"large/Pi-fanhei.mid", "629f184d27a88131 1834863"},
    {"large/RUSH_E_ZOTMIDIs_Ver_edit_by_NewFall_2020_.mid", "55293218b9b385c2 725127"},
    {"large/jintian-DD-bu-zai-jia.mid", "c1136a3352b3b4e5 5457335"},
    {"large/sample.mid", "1f629eccb9c5273c 1438210"},
    {"large/yongyuan-de-erxiaojie-20W-fengkuang.mid", "4251bb51d049e75a 2176093"},
    {"large/StarT-audio-210k-v1.1fix.mid", "2c288434abc4c7fc 1690771"},
    {"malformed/Extra_Track_Chunk/arkanoid_modified.mid", "5e7fed2b5dfd27cf 47"},
    {"malformed/Invalid_Channel_Event_Parameter_Value/statrek.mid", "3894181e9de4fdd7 136"},
    {"malformed/Invalid_Chunk_Size/MORRISSETTE.You_oughta_know_K.mid", "c886849470e6d057 47"},
    {"malformed/Invalid_Chunk_Size/Stromae_-_Alors_on_danse.mid", "7b87b9348006ad32 895"},
    {"malformed/Invalid_Chunk_Size/Unknown1.mid", "7d328704c83b3e1e 1011"},
    {"malformed/Invalid_Chunk_Size/candyluv.mid", "234a67e40d4462ab 1650"},
    {"malformed/Invalid_Key_Signature_Key/Zorba_s-Dance-2.mid", "e773744163c93cea 23875"},
    {"malformed/Invalid_Key_Signature_Key/contry_v.mid", "fd4178f88c31d8f3 19242"},
    // Its key signature of 127 flats, which no reader takes, is written as C major.
    {"malformed/Invalid_Key_Signature_Key/la_couple_hidamari_no_uta.mid", "69a222ec6d34f06d 28881"},
    {"malformed/Invalid_Key_Signature_Scale/OpFunk.mid", "ade8bfeb2ec692b7 20573"},
    {"malformed/Invalid_Key_Signature_Scale/locket3.mid", "e9ee84f144b3dff4 699"},
    {"malformed/Invalid_Meta_Event_Parameter_Value/dannyboy3.mid", "4ae22f0a608e413a 10323"},
    {"malformed/Invalid_Meta_Event_Parameter_Value/we_three_kings2.mid", "8b7dfd89daafab20 12276"},
    {"malformed/Invalid_SMPTE_Frames/agowyou.mid", "affb49a89ab410d5 7051"},
    {"malformed/Not_Enough_Bytes/Feuerradder.mid", "e09481f7c0e88364 51338"},
    {"malformed/Not_Enough_Bytes/K158.MID", "ff0fa59c988e38ce 6779"},
    {"malformed/Not_Enough_Bytes/STTNG.MID", "56537863adb8c245 16931"},
    {"malformed/Not_Enough_Bytes/kahless.mid", "0bb2700a7080700f 2248"},
    {"malformed/Not_Enough_Bytes/semi_charmed_life.mid", "3e14b5d5a0960dd0 89202"},
    {"malformed/Not_Enough_Bytes/serah.mid", "16f8d23f8272a5e8 91567"},
    {"malformed/Not_Enough_Bytes/wwband.mid", "4578130a533d79ac 42413"},
    {"malformed/Unknown_File_Format/boythorn.mid", "0fcc390ea619d64c 19646"},
    {"malformed/Unknown_File_Format/mywind3.mid", "8acd17f73dad0314 61269"},
    {"malformed/Unknown_File_Format/possible.mid", "6f7be0c3dfb3d2ef 3842"},
    {"malformed/Valid_format2/Stately.mid", "030273c292b46322 3738"},
    {"malformed/Valid_format2/crixmus.mid", "7e0df30db2d32bc4 4680"},
    {"malformed/Valid_format2/executor.mid", "62a42c729e842b61 13144"},
    {"malformed/Valid_format2/tesb_impmarch_slow.mid", "3f6a78d05379cc5f 2872"},
    {"malformed/test-2-tracks-type-0.mid", "90d207aa83dfcf92 240"},
    {"malformed/test-2-tracks-type-2.mid", "90d207aa83dfcf92 240"},
    {"malformed/test-corrupt-file-extra-byte.mid", "694585826f6b1634 151"},
    {"malformed/test-empty.mid", "5e7fed2b5dfd27cf 47"},
    {"malformed/test-karaoke-kar.mid", "87dd338e7a56d7b2 349"},
    {"malformed/test-note-on-velocity.mid", "161985dfa4220a75 168"},
    {"malformed/test-silence-all-notes-off.mid", "43b6fe47af3d8e9c 73"},
    {"malformed/test-silence-end-of-track.mid", "43b6fe47af3d8e9c 73"},
    {"malformed/test-silence-text-metaevent.mid", "43b6fe47af3d8e9c 73"},
    {"malformed/test-smpte-offset.mid", "694585826f6b1634 151"},
    {"malformed/test-sysex-7e-06-01-id-request.mid", "329c80fb6b35eee8 72"},
    {"malformed/test-sysex-7e-09-01-gm1-enable.mid", "329c80fb6b35eee8 72"},
    {"malformed/test-sysex-7e-09-02-gm-disable.mid", "329c80fb6b35eee8 72"},
    {"malformed/test-sysex-7e-09-03-gm2-enable.mid", "329c80fb6b35eee8 72"},
    {"malformed/test-sysex-7f-04-03-master-fine-tuning.mid", "c2012f65e58ce5e0 136"},
    {"malformed/test-sysex-7f-04-04-master-coarse-tuning.mid", "f1ab9d066bb860b1 172"},
    {"malformed/test-sysex-7x-08-0x-scale-tuning.mid", "cc1f01a76576d8ab 607"},
    {"malformed/test-sysex-gs-40-1x-15-drum-part-change.mid", "496a89711104a796 174"},
    {"malformed/test-sysex-gs-40-1x-4x-scale-tuning.mid", "253b4dd4620898a4 114"},
    {"malformed/test-track-length.mid", "c18ae53ce9a68b8c 96"},
    {"malformed/test-vlq-2-byte.mid", "694585826f6b1634 151"},
    {"malformed/test-vlq-3-byte.mid", "694585826f6b1634 151"},
    {"malformed/test-vlq-4-byte.mid", "694585826f6b1634 151"},
    {"malformed/B06.mid", "abd665db63bdf0cd 12433"},
    {"malformed/C02.mid", "a547233a66e8782d 66965"},
    {"malformed/C07.mid", "7bd5d822e28ac57a 19327"},
    {"malformed/D01.mid", "3f67d8fbbdc441fa 30457"},
    {"malformed/Levels.mid", "02aaf01cccd0c1a1 2445"},
    {"malformed/MidiSMPTE-smptemidifile.mid", "3ecd380fd1c53d70 194"},
    {"malformed/AWEBLOWN.rmi", "44f6eef62eaa009b 33978"},
    {"malformed/GRABBAG_EmbeddedSF2.rmi", "7f4cec517f450b55 14421"},
    {"malformed/offset_5.rmi", "fe55932bc81c99c6 28311"},
    {"ordinary/test-2-tracks-type-1.mid", "90d207aa83dfcf92 240"},
    {"ordinary/test-all-gm-percussion.mid", "35670473de1f4e15 1621"},
    {"ordinary/test-all-gm-sounds.mid", "54f9e5933d9e11cf 4692"},
    {"ordinary/test-all-gm2-sounds.mid", "4f644088608b589a 9249"},
    {"ordinary/test-all-gs-sounds.mid", "15a005643d0624b0 42091"},
    {"ordinary/test-all-microsoft-gs-wavetable-synth-sounds.mid", "ca6bcfc12e0c4ad4 7936"},
    {"ordinary/test-all-xg-sounds.mid", "3774f926861ea595 38418"},
    {"ordinary/test-c-major-scale.mid", "694585826f6b1634 151"},
    {"ordinary/test-control-00-20-bank-select.mid", "f1758e62f134961b 165"},
    {"ordinary/test-control-40-damper.mid", "0486d86a1eff9b01 170"},
    {"ordinary/test-control-41-portamento.mid", "7c6f9a092736e7a4 161"},
    {"ordinary/test-control-54-portamento-control.mid", "015f53b315b552ac 104"},
    {"ordinary/test-control-7c-omni-mode-off.mid", "329c80fb6b35eee8 72"},
    {"ordinary/test-control-7d-omni-mode-on.mid", "329c80fb6b35eee8 72"},
    {"ordinary/test-control-7e-mono-mode-on.mid", "329c80fb6b35eee8 72"},
    {"ordinary/test-control-7f-poly-mode-on.mid", "329c80fb6b35eee8 72"},
    {"ordinary/test-gm2-doggy-78-00-38-4c.mid", "203725fa9d5d76cc 114"},
    {"ordinary/test-gm2-doggy-79-01-7b.mid", "a540646c650911d7 114"},
    {"ordinary/test-gs-doggy-01-00-7b.mid", "a540646c650911d7 114"},
    {"ordinary/test-multichannel-chords-0.mid", "deefc8dd0f0b195b 285"},
    {"ordinary/test-multichannel-chords-1.mid", "1aa4bc7904f0553f 309"},
    {"ordinary/test-multichannel-chords-2.mid", "cabfea465c349996 297"},
    {"ordinary/test-multichannel-chords-3.mid", "469dc50ad1786aa6 306"},
    {"ordinary/test-rpn-00-00-pitch-bend-range.mid", "9678beec5a81309b 140"},
    {"ordinary/test-rpn-00-01-fine-tuning.mid", "489a584af13995e1 299"},
    {"ordinary/test-rpn-00-02-coarse-tuning.mid", "37698434c3283448 151"},
    {"ordinary/test-rpn-00-05-modulation-depth-range.mid", "9cfc3c7f6d628647 140"},
    {"ordinary/test-xg-doggy-40-00-30.mid", "feff01d6af69cfb4 114"},
    {"ordinary/test-xg-doggy-7e-00-00-54.mid", "102405361bf2f084 114"},
    {"ordinary/Clementi.mid", "efaebb468339af75 5467"},
};

// Runs f with the process allowed its first `cores` cores (0: all it has); false when it has
// fewer.
template <class F> bool WithCores(int cores, F&& f) {
    cpu_set_t before;
    if (sched_getaffinity(0, sizeof before, &before) != 0) return false;
    if (cores == 0) {
        f();
        return true;
    }
    if (CPU_COUNT(&before) < cores) return false;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu)
        if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &some), ++kept;
    if (sched_setaffinity(0, sizeof some, &some) != 0) return false;
    f();
    sched_setaffinity(0, sizeof before, &before);
    return true;
}

// The export of a large piece is shared out over the cores the process may use: on one core,
// on two and on all of them it writes the same bytes.
TEST(MidiExportBytes, GeneratedPiecesExportToTheirPinnedBytes) {
    for (const int cores : {0, 1, 2}) {
        const bool ran = WithCores(cores, [&] {
            for (const TPiece& piece : Pieces) {
                TNotes notes;
                notes.Tempo = piece.Tempo;
                notes.Numerator = piece.Numerator;
                notes.DenominatorExponent = piece.Exponent;
                FillNotes(notes, 17, piece.Count, piece.Spread);
                if (piece.Bars) FillBars(notes, 23, notes.EndTime() + 100000);
                for (uint8_t pad : {0, 1}) {
                    const std::string name =
                        std::string(piece.Name) + (pad ? ", padded" : ", merged");
                    const std::string digest = Digest(Export(notes, pad));
                    const auto it = PieceDigests.find(name);
                    if (it == PieceDigests.end())
                        ADD_FAILURE() << "    {\"" << name << "\", \"" << digest << "\"},";
                    else
                        EXPECT_EQ(it->second, digest) << name << " on " << cores << " cores";
                }
            }
        });
        if (!ran && cores == 1) ADD_FAILURE() << "the process could not be held to one core";
    }
}

// A large piece's export whose walk fails, on a helper or on the writing thread, throws that
// failure, never ends the program; the next export of the piece still gives its pinned bytes.
TEST(MidiExportBytes, GeneratedPieceWhoseWalkFailsOnEitherThreadThrows) {
    if (UsableCores() < 2) GTEST_SKIP() << "the events are made on helpers on two cores";
    const TPiece& piece = Pieces[0];
    TNotes notes;
    notes.Tempo = piece.Tempo;
    FillNotes(notes, 17, piece.Count, piece.Spread);
    for (const auto on : {TFailingParts::TOn::Helper, TFailingParts::TOn::Own}) {
        {
            const TFailingParts failing(on);
            try {
                Export(notes, 0);
                ADD_FAILURE() << TFailingParts::TextOf(on) << " unseen";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(TFailingParts::TextOf(on), e.what());
            }
        }
        EXPECT_EQ(PieceDigests.at(std::string(piece.Name) + ", merged"), Digest(Export(notes, 0)));
    }
}

// A corpus file's name in the table: its shelf and its path below the folder of its source,
// which the shelf's files never share.
std::string CorpusName(const fs::path& relative) {
    fs::path name;
    int part = 0;
    for (const fs::path& piece : relative)
        if (part++ != 1) name /= piece;
    return name.generic_string();
}

TEST(MidiExportBytes, CorpusFilesExportToTheirPinnedBytes) {
    const fs::path corpus = TAVO_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && (ext == ".mid" || ext == ".rmi"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const fs::path& path : files) {
        const std::string name = CorpusName(path.lexically_relative(corpus));
        TNotes notes;
        if (LoadMidiFile(notes, path.string()) != 0) continue;
        notes.Bars.RemoveCloseBars();
        const std::string digest = Digest(Export(notes, 1));
        const auto it = CorpusDigests.find(name);
        if (it == CorpusDigests.end()) {
            ADD_FAILURE() << "    {\"" << name << "\", \"" << digest << "\"},";
            continue;
        }
        EXPECT_EQ(it->second, digest) << name;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
