// SPDX-License-Identifier: MIT
// An application object that describes its fields once, through Yaml_IO:
// the same routine reads the object from a document and writes it back.
// Yaml_IO's callbacks are a context pointer and a plain function, so the
// lists are handed over through the small adapters first in this file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kesp/yaml.h>

namespace shelf {

struct ItemContext {
  kesp::Yaml_IO* io;
  std::vector<std::string>* list;
};

/// Reads (Yaml_Reader) or writes (Yaml_Writer) a list of strings.
inline void ioStrings(kesp::Yaml_IO& io, std::string_view name, std::vector<std::string>& list) {
  ItemContext context{&io, &list};
  io.ioList(name,
            [](void* l, std::int32_t n) {  // reader only: the list's new length
              static_cast<std::vector<std::string>*>(l)->resize(n > 0 ? std::size_t(n) : 0);
            },
            {&list,
             [](void* l) {  // writer only: how many items to write
               return std::int32_t(static_cast<std::vector<std::string>*>(l)->size());
             }},
            {&context, [](void* c, std::int32_t i) {  // both: transfer item i
               auto* ctx = static_cast<ItemContext*>(c);
               ctx->io->ioItem((*ctx->list)[std::size_t(i)]);
             }});
}

namespace detail {

template <class T>
std::int32_t listLength(void* list) {
  return static_cast<std::int32_t>(static_cast<std::vector<T>*>(list)->size());
}

template <class T>
void setListLength(void* list, std::int32_t length) {
  static_cast<std::vector<T>*>(list)->resize(length > 0 ? std::size_t(length) : 0);
}

template <class T>
struct ObjectsContext {
  kesp::Yaml_IO* io;
  std::vector<T>* list;
};

template <class T>
void objectBody(void* object) {
  auto* self = static_cast<std::pair<kesp::Yaml_IO*, T*>*>(object);
  self->second->fields(*self->first);
}

template <class T>
void objectItem(void* context, std::int32_t index) {
  auto* c = static_cast<ObjectsContext<T>*>(context);
  std::pair<kesp::Yaml_IO*, T*> self{c->io, &(*c->list)[std::size_t(index)]};
  c->io->ioHash({&self, &objectBody<T>});
}

}  // namespace detail

/// Reads or writes a list of objects that have a fields(Yaml_IO&) routine.
template <class T>
void ioObjects(kesp::Yaml_IO& io, std::string_view name, std::vector<T>& list) {
  detail::ObjectsContext<T> context{&io, &list};
  io.ioList(name, &detail::setListLength<T>, {&list, &detail::listLength<T>},
            {&context, &detail::objectItem<T>});
}

/// Reads or writes an object as the hash that is current (a document body
/// when called first on a fresh reader or writer).
template <class T>
void ioObject(kesp::Yaml_IO& io, T& object) {
  std::pair<kesp::Yaml_IO*, T*> self{&io, &object};
  io.ioHash({&self, &detail::objectBody<T>});
}

struct Chapter {
  std::string title;
  std::int32_t pages = 0;

  void fields(kesp::Yaml_IO& io) {
    io.ioString("title", title);
    io.ioInt("pages", pages);
  }
  bool operator==(const Chapter&) const = default;
};

struct Book {
  std::string title;
  std::uint32_t shelfMark = 0;  // a code point, written as one character
  std::int32_t year = 0;
  std::uint32_t isbnGroup = 0;
  bool lent = false;
  std::uint8_t rating = 0;
  std::vector<std::string> tags;
  std::vector<Chapter> chapters;

  void fields(kesp::Yaml_IO& io) {  // the one field routine
    io.ioString("title", title);
    io.ioChar("shelf", shelfMark);
    io.ioInt("year", year);
    io.ioUint("isbn-group", isbnGroup);
    io.ioBool("lent", lent);
    io.ioUbyte("rating", rating);
    ioStrings(io, "tags", tags);          // ioList + ioItem
    ioObjects(io, "chapters", chapters);  // ioList + ioHash per item
  }
  bool operator==(const Book&) const = default;
};

/// A document the example reads when it is given no file.
inline constexpr std::string_view kSampleBook =
    "--- !BOOK\n"
    "# a book on the shelf\n"
    "title: \"The Dragon's Tale\"\n"
    "shelf: 'é'\n"
    "year: 1987\n"
    "isbn-group: 0x1F\n"
    "lent: no\n"
    "rating: 4\n"
    "tags:\n"
    "  - fantasy\n"
    "  - 'first edition'\n"
    "chapters:\n"
    "  - title: Fire\n"
    "    pages: 12\n"
    "  - title: \"Ice and 'snow'\"\n"
    "    pages: 30\n"
    "    notes: ignored, Chapter has no such field\n";

}  // namespace shelf
