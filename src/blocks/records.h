#pragma once
// Every kind's record, for the catalogue and whatever walks all kinds. A painter needs only its
// group's header.
#include "blocks/commerce.h"
#include "blocks/data.h"
#include "blocks/drawing.h"
#include "blocks/layout.h"
#include "blocks/lists.h"
#include "blocks/pictures.h"
#include "blocks/text.h"
#include "blocks/values.h"
