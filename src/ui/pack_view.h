#pragma once
// The dialog's pack fields: number, languages and versions (" 08 10 ...") of the chosen pack.
#include "catalog/catalog.h"
#include "run/pack_choice.h"
#include "ui/dialog_widgets.h"

namespace velkano {

void ShowPackChoice(const PackChoice& choice, const PackCatalog& catalog, DialogWidgets& display);

}  // namespace velkano
