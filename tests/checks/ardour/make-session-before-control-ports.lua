-- Made with the LV2 as it was before its control ports, into VX_SESSION_DIR:
-- a track with the plug-in, every parameter but the bypass moved through its
-- patch property controls (Ardour type 8), and saved.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("VX_SESSION_DIR"), "sess", 48000)
assert (s)
local tl = Session:new_audio_track (1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local tr = tl:front ()
local p = ARDOUR.LuaAPI.new_plugin (Session, "urn:tollervane:vo-zuvozez", ARDOUR.PluginType.LV2, "")
assert (not p:isnil ())
tr:add_processor_by_index (p, 0, nil, true)
local values = { [61] = 1, [62] = 70, [63] = 20, [64] = 55, [65] = 300, [66] = -8, [67] = 0, [68] = -3 }
for c in p:to_automatable ():all_automatable_params ():iter () do
  local v = values[c:id ()]
  if c:type () == 8 and v ~= nil then
    local ac = p:to_automatable ():automation_control (c, false)
    ac:set_value (v, PBD.GroupControlDisposition.NoGroup)
  end
end
ARDOUR.LuaAPI.usleep (1000000)
for c in p:to_automatable ():all_automatable_params ():iter () do
  local ac = p:to_automatable ():automation_control (c, false)
  print (c:type (), c:id (), ac:get_value ())
end
Session:save_state ("", false, false, false, false, false)
close_session ()
