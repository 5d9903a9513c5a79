-- Opens the session in VX_SESSION_DIR (named "sess") with the plug-in found
-- on LV2_PATH, lets the engine run, moves "Width" to 20 % on its control port
-- (so that the plug-in's state changes and Ardour saves it anew) and saves
-- the session: the plug-in's new state shows what it restored and kept.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (os.getenv ("VX_SESSION_DIR"), "sess")
assert (s, "Ardour cannot open the session")
ARDOUR.LuaAPI.usleep (300000)

local proc = Session:get_remote_nth_route (0):nth_plugin (0)
assert (not proc:isnil (), "the session's track has no plug-in")
local plug = proc:to_insert ():plugin (0)
local width = nil
for j = 0, plug:parameter_count () - 1 do
  if plug:parameter_is_control (j) and plug:parameter_is_input (j) and plug:parameter_label (j) == "Width" then
    width = j
  end
end
assert (width, "no control port named Width")
local control = proc:to_automatable ():automation_control (
  Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, width), false)
control:set_value (20, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep (500000)

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("reopened, moved and saved")
