// The race test (model.mjs) on a few fixed seeds, or on those the environment chooses:
// SCRIVLET_RACE_SEEDS=1,2,3 or SCRIVLET_RACE_RUNS=N random ones.
import { raceTests } from "./model.mjs";

raceTests(["11", "23", "37", "58", "74", "96"], { chosen: true });
