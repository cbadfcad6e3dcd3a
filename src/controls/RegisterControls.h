#pragma once
// Makes the launcher's own controls known to the layouts by class name. The launcher calls it once
// before it makes its first form; calling it again changes nothing.

void RegisterControlClasses();
