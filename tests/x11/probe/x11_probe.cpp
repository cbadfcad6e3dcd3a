// A program with one window that runs until it is closed or its X server goes away: the
// lost-server tests start it, end the server under it and look at how it ends.

#include <cstdio>

#include "platform/forms/Application.h"
#include "platform/x11/X11WindowSystem.h"

int main() {
  InstallX11WindowSystem();
  Application->Initialize();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  form->SetBounds(40, 30, 160, 120);
  form->SetColor(clTeal);
  form->SetCaption(u"x11 probe");
  form->Show();
  std::printf("shown\n");
  std::fflush(stdout);
  Application->Run();
  return 0;
}
