// Fabric workspace state: the fabric workspace runs under a backend session of its own, kept
// here and never in local storage. Its calls pass FABRIC_SESSION to rpc, so they never swap the
// signed-in user's session; a file delivered while it exists is uploaded under it.
// Owns fabricState; only the fabric pieces write it (checked by the page's unit tests).

/** Initial fabric state: no fabric session. */
function fabricInitialState() {
  return {
    /** @type {AuthRecord|null} the fabric session record `fabricAuth`, or null when there is none */
    auth: null,
  };
}

const fabricState = fabricInitialState();

/** Back to the initial state: no fabric session. */
function resetFabricState() {
  Object.assign(fabricState, fabricInitialState());
}

/**
 * The fabric workspace's session: renewals replace its record here and nowhere else.
 * @type {CallSession}
 */
const FABRIC_SESSION = {
  get auth() {
    return fabricState.auth;
  },
  set auth(record) {
    fabricState.auth = record;
  },
};
