#pragma once
// The entity base lives in the utility library (app/Utility/VMEntityBase.h):
// the utility layer's own reply records (login, upgrade check, rating rules)
// are entities of it, and the utility library sits below this one. The web
// API's entities keep including it by this path.
#include "app/Utility/VMEntityBase.h"
