#pragma once

// The wave digital filter layer: elements, adaptors and the root base.
#include "bassdi/wdf/Adaptors.h"
#include "bassdi/wdf/Elements.h"
#include "bassdi/wdf/WDFCore.h"
