// The strategy parameter table as the Bots screen's start form uses it: for each strategy key the
// parameters in their order, with type, choices, smallest value, default and the words the form
// shows; and the reading of typed or catalogue values into numbers. The form takes the table only
// through this module.
export { defaultParams, paramSpecs, readParams, type ParamSpec } from "./botParams";
