// The game's thirteen notes by note number: 0-7 the white keys from middle C up to the C above,
// 8-12 the sharps C#, D#, F#, G#, A#.
#pragma once

#include <array>
#include <cstdint>

struct NoteRow {
    const char *noteString;  // ASCII, for the tone player
    const char *name;        // UTF-8, shown in lbl_Ans
};

inline constexpr std::array<NoteRow, 13> NoteTable{{
    {"T120 O2 C", "低いド"},
    {"T120 O2 D", "レ"},
    {"T120 O2 E", "ミ"},
    {"T120 O2 F", "ファ"},
    {"T120 O2 G", "ソ"},
    {"T120 O2 A", "ラ"},
    {"T120 O2 B", "シ"},
    {"T120 O2 >C", "高いド"},
    {"T120 O2 C+", "ド＃"},
    {"T120 O2 D+", "レ＃"},
    {"T120 O2 F+", "ファ＃"},
    {"T120 O2 G+", "ソ＃"},
    {"T120 O2 A+", "ラ＃"},
}};

// The row of a note number, or nullptr for a number that names no note.
const NoteRow *FindNote(int16_t noteNumber);
