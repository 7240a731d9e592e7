#pragma once

// The compact JSON form of each record the page receives, written through the one writer.

#include <velloran/audio.h>
#include <velloran/backing.h>
#include <velloran/engine.h>
#include <velloran/instruments.h>
#include <velloran/json_writer.h>
#include <velloran/pieces.h>

namespace velloran {

void write_json(JsonWriter& w, const EngineStatus& status);
void write_json(JsonWriter& w, const AudioInfo& info);
void write_json(JsonWriter& w, const Instrument& instrument);
void write_json(JsonWriter& w, const StyleInfo& style);
void write_json(JsonWriter& w, const PieceInfo& piece);

}  // namespace velloran
