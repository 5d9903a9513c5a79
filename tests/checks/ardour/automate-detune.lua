-- A new session in VX_SESSION_DIR with the plug-in on a track and automation
-- on its "Detune" control port (10 %, then 85 % from a quarter second on),
-- played back for two seconds and saved: the plug-in's own saved state shows
-- the value the automation last set. Prints the plug-in's control inputs.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("VX_SESSION_DIR"), "automation", 48000)
assert (s, "Ardour cannot create the session")
local track = Session:new_audio_track (1, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "urn:tollervane:vo-zuvozez", ARDOUR.PluginType.LV2, "")
assert (not proc:isnil (), "Ardour does not find the plug-in")
track:add_processor_by_index (proc, 0, nil, true)

local plug = proc:to_insert ():plugin (0)
local detune, detunePort = nil, nil
local n = 0
for j = 0, plug:parameter_count () - 1 do
  if plug:parameter_is_control (j) then
    if plug:parameter_is_input (j) then
      print ("control", plug:parameter_label (j))
      if plug:parameter_label (j) == "Detune" then detune, detunePort = n, j end
    end
    n = n + 1
  end
end
assert (detune, "no control port named Detune")

local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, detune)
assert (not al:isnil (), "no automation for Detune")
local rate = Session:nominal_sample_rate ()
cl:add (Temporal.timepos_t (0), 10, false, false)
cl:add (Temporal.timepos_t (math.floor (rate / 4)), 85, false, false)
cl:add (Temporal.timepos_t (math.floor (rate * 20)), 85, false, false)
local control = proc:to_automatable ():automation_control (
  Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, detunePort), false)
assert (not control:isnil (), "no automation control for Detune")
control:set_automation_state (ARDOUR.AutoState.Play)

Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (2000000)
print ("transport at", Session:transport_sample ())
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("played and saved")
