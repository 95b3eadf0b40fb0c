// Settings fixed when the document is built (see page/build.mjs): backend address, the backend's
// public API key and the company website used by "Forgot password?".
const SETTINGS = BUILD_SETTINGS;
