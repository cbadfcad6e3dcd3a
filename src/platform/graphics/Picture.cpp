/*
 * Replaces the owned graphic with a clone or a freshly read PNG, then raises OnChange if a handler
 * is set.
 */
#include "platform/graphics/Picture.h"

#include "platform/graphics/PngImage.h"

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(const TGraphic* g) {
  graphic_ = g ? g->Clone() : nullptr;
  changed();
}

void TPicture::Assign(const TPicture* Source) {
  if (Source == this) return;
  SetGraphic(Source ? Source->Graphic() : nullptr);
}

void TPicture::Assign(const TGraphic* Source) { SetGraphic(Source); }

void TPicture::LoadFromStream(TStream& Stream) {
  // PNG is the only picture format the launcher reads.
  auto png = std::make_unique<TPngImage>();
  // Read into a local first: if this throws, the held graphic stays and OnChange is not raised.
  png->LoadFromStream(Stream);
  graphic_ = std::move(png);
  changed();
}

void TPicture::changed() {
  if (OnChange) OnChange(this);
}
