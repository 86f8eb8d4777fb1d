// SPDX-License-Identifier: MIT
// kesp's YAML library: load a document into a tree, read tokens, describe
// an object's fields once through Yaml_IO to read and write them, and write
// YAML text, and the document layer over the tree. Programs include
// <kesp/yaml.h>, which adds fields.h, and link kesp_yaml (kesp::yaml).
#pragma once

#include "yaml/error.h"
#include "yaml/arena.h"
#include "yaml/key_table.h"
#include "yaml/element.h"
#include "yaml/scalar.h"
#include "yaml/token.h"
#include "yaml/scanner.h"
#include "yaml/io.h"
#include "yaml/reader.h"
#include "yaml/load.h"
#include "yaml/emitter.h"
#include "yaml/writer.h"
#include "yaml/document.h"
