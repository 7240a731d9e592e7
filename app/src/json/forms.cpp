#include <velloran/json_forms.h>

namespace velloran {

void write_json(JsonWriter& w, const EngineStatus& s) {
  w.begin_object();
  w.key("enabled").value(s.enabled);
  w.key("instrument").value(s.instrument);
  w.key("layout").value(layout_name(s.layout));
  w.key("transpose").value(s.transpose);
  w.key("key_volume").value(s.key_volume);
  w.key("backing_volume").value(s.backing_volume);
  w.key("follow_typing").value(s.follow_typing);
  w.key("backing_style").text_or_null(s.backing_style.transform(style_name));
  w.key("piece").text_or_null(s.piece);
  w.key("piece_position").value(s.piece_position);
  w.key("piece_length").value(s.piece_length);
  w.key("piece_finished").value(s.piece_finished);
  w.key("background_waiting").value(s.background_waiting);
  w.key("held_notes").value(s.held_notes);
  w.key("sample_rate").value(s.sample_rate);
  w.key("level").value(s.level);
  w.end_object();
}

void write_json(JsonWriter& w, const AudioInfo& info) {
  w.begin_object();
  w.key("device").value(info.device);
  w.key("sample_rate").value(info.sample_rate);
  w.key("running").value(info.running);
  w.key("error").text_or_null(info.error);
  w.end_object();
}

void write_json(JsonWriter& w, const Instrument& i) {
  w.begin_object();
  w.key("id").value(i.id);
  w.key("name").value(i.name);
  w.key("group").value(i.group);
  w.key("bank").value(std::uint32_t{i.bank});
  w.key("program").value(std::uint32_t{i.program});
  w.key("octave").value(std::int32_t{i.octave});
  w.key("velocity").value(std::uint32_t{i.velocity});
  w.key("min_ms").value(i.min_ms);
  w.key("reverb").value(std::uint32_t{i.reverb});
  w.end_object();
}

void write_json(JsonWriter& w, const StyleInfo& s) {
  w.begin_object();
  w.key("id").value(style_name(s.id));
  w.key("name").value(s.name);
  w.key("description").value(s.description);
  w.end_object();
}

void write_json(JsonWriter& w, const PieceInfo& p) {
  w.begin_object();
  w.key("id").value(p.id);
  w.key("title").value(p.title);
  w.key("composer").value(p.composer);
  w.key("file").value(p.file);
  w.key("gain").value(p.gain);
  w.key("transpose").value(p.transpose);
  w.key("source").value(p.source);
  w.key("license").value(p.license);
  w.end_object();
}

}  // namespace velloran
