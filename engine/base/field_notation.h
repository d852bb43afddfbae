// Field notation: line descriptions such as "(1X,10G12.5)" and the rules by
// which values are rendered into report lines and read back from deck lines.
//
//   line_description.h  the descriptions and the walker over their items
//   field_editors.h     output editors: digits, rounding, I, G, E, F
//   field_readers.h     input readers: I and the reals
//   field_statements.h  the output and the input statement
#ifndef ENGINE_BASE_FIELD_NOTATION_H
#define ENGINE_BASE_FIELD_NOTATION_H

#include "field_editors.h"
#include "field_readers.h"
#include "field_statements.h"
#include "line_description.h"

#endif
