-- Opens the session in VX_SESSION_DIR (named "sess"), prints the presets
-- Ardour's preset menu offers for its plug-in ("preset: <label>"), loads
-- "Extreme Wide" as the menu does, lets the engine run and saves the session:
-- the plug-in's saved state shows the values the preset gave it.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (os.getenv ("VX_SESSION_DIR"), "sess")
assert (s, "Ardour cannot open the session")
ARDOUR.LuaAPI.usleep (300000)

local plug = Session:get_remote_nth_route (0):nth_plugin (0):to_insert ():plugin (0)
for preset in plug:get_info ():get_presets (false):iter () do
  print ("preset: " .. preset.label)
end
local chosen = plug:preset_by_label ("Extreme Wide")
assert (chosen, "no preset labelled Extreme Wide")
assert (plug:load_preset (chosen), "Ardour could not load the preset")
ARDOUR.LuaAPI.usleep (500000)

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("loaded and saved")
