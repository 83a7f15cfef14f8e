// The container and file calls the record interface makes.
#pragma once

#include "cmpmod.h"
#include "fiomod.h"
