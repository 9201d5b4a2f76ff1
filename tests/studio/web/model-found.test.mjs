// The race test (model.mjs) on the seeds a busy machine found failing: a selection after a
// paced run, words lost in a merge, a click on the desk meant to select nothing. They draw from
// the actions before those of the reload in flight, as they did when found.
import { raceTests } from "./model.mjs";

raceTests(["358581026/classic", "823447573/classic", "468155342/classic", "21527274/classic", "90969830/classic"]);
