/*
 * Bounds-checks a note number before indexing the table; 13 gives nullptr.
 */
#include "NoteTable.h"

const NoteRow *FindNote(int16_t noteNumber) {
    if (noteNumber < 0 || noteNumber >= static_cast<int16_t>(NoteTable.size())) {
        return nullptr;
    }
    return &NoteTable[static_cast<std::size_t>(noteNumber)];
}
