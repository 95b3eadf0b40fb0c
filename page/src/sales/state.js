// Sales workspace state: the operation of the next scan. Figures, lists and stock are redrawn
// from the cloud and kept nowhere else. Owns salesState; only the sales pieces write it.

/** The four operations of the terminal, in the order of their buttons. */
const SALE_OPERATIONS = ['retail_sale', 'online_sale', 'retail_return', 'online_return'];

/** Initial sales state: the terminal starts on a retail sale. */
function salesInitialState() {
  return {
    /** the operation of the next scan `saleMode`: one of SALE_OPERATIONS */
    saleMode: 'retail_sale',
  };
}

const salesState = salesInitialState();
