/*
 * Gives each new panel a starting size of 185 by 41.
 */
#include "platform/forms/Panel.h"

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 185, 41); }
