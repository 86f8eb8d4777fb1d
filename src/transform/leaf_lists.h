// SPDX-License-Identifier: MIT
// The compiled form of a leaf list: a list whose items are all templates
// that only write or change the line state (TransformStep::isLeaf). The
// walk applies such a list in one pass (leaf_lists.cpp), as a shortcut of
// its plain steps: applyList, and expandStep for each item.
//
// The shortcut holds because those steps, for such a list, nest nothing,
// read nothing but the walk's state, cannot fail, and write no message:
// - the guards they would take change only the nesting count, which none
//   of them reads, so asking ahead that there is room (hasRoom) stands for
//   their checks, and with less room the plain steps run and fail;
// - the list's first item is a template, so applyList enters float mode,
//   and every piece is collected into the pending line, the indentation
//   before the first one of a line;
// - the frames they would enter are never read: kesp-check reads the
//   frames only for a message or a failure, and there is neither.
//
// A list whose bytes can be reserved at once is compiled further, to its
// pattern (TransformNode::LeafPattern). And a record, a source hash whose
// entries are applied such lists one after the other in float mode, is
// written from one plan (RecordPlan): each entry's list adds its bytes to
// the one pending line and leaves the float mode on, so that the entries of
// one record, taken together, do what each would. The plan holds for the
// keys taken last, whose positions keep their choices, while no walk
// changes them: the keys taken are then the bytes the choices hold, the
// same for every record with as many keys, so each list's pattern is kept
// with its keys in place, and only the values are left to write.
#pragma once

#include "transform/transform_node.h"

namespace kesp {

/// Marks a list whose steps are all leaves as leafOnly, and describes what
/// its compiled form needs: the bytes it writes, whether it floats, and,
/// when those bytes can be reserved at once and its texts need no joining,
/// its pattern. Another list is left as is.
void compileLeafList(TransformNode& list);

/// The patterns of a record's leaf lists with the record's keys written
/// into their texts: for each entry, the texts around the places where its
/// value goes, each readable for LineBuffer::kSlack bytes from its start.
struct RecordPlan {
  // The bytes of a plan's texts: records have short keys, and a plan
  // larger than that is left to the entries' own patterns.
  static constexpr std::size_t kMostBytes = 4096;
  struct Text {
    const char* data;
    std::size_t size;
  };
  struct Entry {
    const TransformNode* list;  // the leaf list its position applies
    std::size_t fixed;          // the bytes it writes besides its value
    std::uint32_t first;        // texts[first, first + values] are its texts
    std::uint32_t values;       // how many times it writes its value
  };
  Entry* entries;
  Text* texts;
  char* bytes;
  // What each array has room for: a plan made again for other keys
  // reuses them, and takes larger ones only when they are too small.
  std::size_t entryRoom, textRoom, byteRoom;
};

}  // namespace kesp
